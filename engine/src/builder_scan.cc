#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "builder_parts.h"
#include "vxpatch/disk.h"
#include "vxpatch/paths.h"

namespace vxpatch {

namespace {

// Reads errno, so nothing that may change it can run between the failing call and this one.
std::string Describe(const std::string& what, const std::string& path) {
  return what + ": " + path + " (" + std::strerror(errno) + ")";
}

// Adds a folder before its contents, so empty folders are kept too. After a failure *items still
// holds what was found so far.
bool Walk(const std::string& root, const std::string& relative, std::vector<TreeItem>* items,
          std::string* error) {
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  DIR* dir = opendir(folder.c_str());  // closed below, whatever happens
  if (!dir) {
    *error = Describe("cannot read the folder", folder);
    return false;
  }
  // All names are read and the folder closed before descending, so a deep tree does not hold one
  // open descriptor per level.
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = relative.empty() ? name : relative + "/" + name;
    const std::string full = root + "/" + path;
    struct stat st;
    // lstat reports a symbolic link itself, not its target, so links reach the last branch below
    // and are refused.
    if (lstat(full.c_str(), &st) != 0) {
      *error = Describe("cannot read", full);
      return false;
    }
    if (IsEngineName(name)) {
      *error = "a patch cannot hold this name, which is the engine's own: " + full;
      return false;
    }
    if (NormalPatchPath(path) != path) {
      *error = "a patch cannot hold this name (at most " + std::to_string(kMaxPathDepth) +
               " levels and " + std::to_string(kMaxPathLength) + " bytes, no control characters" +
               " or ':'): " + full;
      return false;
    }
    TreeItem item;
    item.path = path;
    if (S_ISDIR(st.st_mode)) {
      item.folder = true;
      items->push_back(item);
      if (!Walk(root, path, items, error)) return false;
    } else if (S_ISREG(st.st_mode)) {
      item.size = static_cast<uint64_t>(st.st_size);
      item.executable = (st.st_mode & S_IXUSR) != 0;
      items->push_back(item);
    } else {
      *error = "not a file or folder (links are not followed): " + full;
      return false;
    }
  }
  return true;
}

}  // namespace

bool ScanTree(const std::string& root, std::vector<TreeItem>* items, std::string* error) {
  items->clear();
  if (!Walk(root, "", items, error)) return false;
  // Walk's order is not path order: it gives "a", "a/x", "a-b", but '-' sorts before '/', so "a-b"
  // belongs before "a/x".
  std::sort(items->begin(), items->end(),
            [](const TreeItem& a, const TreeItem& b) { return a.path < b.path; });
  return true;
}

bool ReadWholeFile(const std::string& path, uint64_t size, char* out, std::string* error) {
  return ReadFileRange(path, size, 0, size, out, error);
}

bool ReadFileRange(const std::string& path, uint64_t size, uint64_t offset, uint64_t length,
                   char* out, std::string* error) {
  Disk* disk = PosixDisk();
  Handle file;
  FileInfo info;
  int e = OpenFile(disk, path, &file);
  if (!e) e = disk->Info(file.get(), &info);
  if (e) {
    errno = e;
    *error = Describe("cannot open", path);
    return false;
  }
  if (info.size != size) {
    *error = "a file changed while the patch was being built: " + path;
    return false;
  }
  if (int read_error = disk->ReadAt(file.get(), offset, out, static_cast<size_t>(length))) {
    errno = read_error;
    *error = Describe("cannot read (or it changed meanwhile)", path);
    return false;
  }
  return true;
}

// glibc raises its mapping threshold to the size of each large block freed (up to
// 32 MiB), after which blocks of that size come from per-thread arenas that keep what
// is freed: on a program tree that held about 100 MB beyond --memory. A fixed threshold
// maps every large block on its own and unmaps it when it is freed.
void ReturnFreedMemory() {
#ifdef M_MMAP_THRESHOLD
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 256 << 10); });
#endif
}

bool HashFile(const std::string& path, uint32_t version, Sha256Digest* digest, std::string* error,
              std::vector<uint64_t>* anchors, int anchor_bits) {
  Disk* disk = PosixDisk();
  Handle file;
  FileInfo info;
  int e = OpenFile(disk, path, &file);
  if (!e) e = disk->Info(file.get(), &info);
  if (e) {
    errno = e;
    *error = Describe("cannot open", path);
    return false;
  }
  Sha256 sha;
  FileDigest pieces(info.size);
  AnchorScanner scanner(anchor_bits);
  // The buffer size sets the piece boundaries of the FileDigest: two and a half chunks give three
  // pieces, the last one short. Another size would change the digest, though not the plain SHA-256
  // of version 1.
  std::vector<char> buffer(kChunkSize);
  for (uint64_t offset = 0; offset < info.size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), info.size - offset));
    if (int read_error = disk->ReadAt(file.get(), offset, buffer.data(), n)) {
      errno = read_error;
      *error = Describe("cannot read", path);
      return false;
    }
    if (version == 1) {
      sha.Update(buffer.data(), n);
    } else {
      pieces.AddPiece(Sha256Of(buffer.data(), n));
    }
    if (anchors) scanner.Add(std::string_view(buffer.data(), n));
    offset += n;
  }
  if (anchors) *anchors = scanner.Finish();
  *digest = version == 1 ? sha.Finish() : pieces.Finish();
  return true;
}

}  // namespace vxpatch
