#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "builder_parts.h"
#include "vxpatch/paths.h"

namespace vxpatch {

namespace {

std::string Describe(const std::string& what, const std::string& path) {
  return what + ": " + path + " (" + std::strerror(errno) + ")";
}

bool Walk(const std::string& root, const std::string& relative, std::vector<TreeItem>* items,
          std::string* error) {
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    *error = Describe("cannot read the folder", folder);
    return false;
  }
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
    if (lstat(full.c_str(), &st) != 0) {
      *error = Describe("cannot read", full);
      return false;
    }
    if (NormalPatchPath(path) != path) {
      *error = "a patch cannot hold this name: " + full;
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
  std::sort(items->begin(), items->end(),
            [](const TreeItem& a, const TreeItem& b) { return a.path < b.path; });
  return true;
}

MappedFile::~MappedFile() {
  if (data_) munmap(data_, size_);
}

bool MappedFile::Open(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = Describe("cannot open", path);
    if (fd >= 0) close(fd);
    return false;
  }
  size_ = static_cast<size_t>(st.st_size);
  if (size_) {
    data_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data_ == MAP_FAILED) {
      data_ = nullptr;
      *error = Describe("cannot map", path);
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

bool HashFile(const std::string& path, Sha256Digest* digest, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Describe("cannot open", path);
    return false;
  }
  Sha256 sha;
  std::vector<char> buffer(size_t{1} << 20);
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Describe("cannot read", path);
      close(fd);
      return false;
    }
    if (n == 0) break;
    sha.Update(buffer.data(), static_cast<size_t>(n));
  }
  close(fd);
  *digest = sha.Finish();
  return true;
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& body) {
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) body(i);
  };
  std::vector<std::thread> pool;
  const size_t extra = std::min<size_t>(threads ? threads - 1 : 0, count ? count - 1 : 0);
  for (size_t i = 0; i < extra; ++i) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
}

}  // namespace vxpatch
