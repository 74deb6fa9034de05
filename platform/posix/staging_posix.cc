// The staging folder of an extraction on POSIX: lstat for every look, rename
// for every move, unlink and rmdir for every removal, so no link is ever
// followed. Folders are read whole and closed before their sub-folders are
// visited, so a deep tree holds one folder open at a time.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/posix/services_posix.h"
#include "platform/posix/unique_fd.h"
#include "platform/staging.h"

namespace vx::platform {
namespace {

// An empty folder gives the bare name, and a trailing slash is not doubled: "/" and "a" give "/a",
// "x" and "a" give "x/a".
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The callers pass modes from lstat, so a symbolic link counts as not plain, whatever it points
// to, as do pipes, sockets and devices.
bool IsPlain(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

// The names in a folder, "." and ".." left out, in name order; false when
// the folder cannot be read.
bool ListNames(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  posix::UniqueDir dir(opendir(folder.c_str()));
  if (!dir) return false;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // be zero beforehand.
  errno = 0;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(std::move(name));
  }
  bool ok = errno == 0;
  // Sorting makes the walks, and so the entry reported first, independent of the order the file
  // system lists names in.
  std::sort(names->begin(), names->end());
  return ok;
}

// Removes a file, link or whole folder. A path that does not exist counts as removed, and a link
// goes without its target being touched.
bool RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
  std::vector<std::string> names;
  if (!ListNames(path, &names)) return false;
  bool ok = true;
  // The call stands left of && so that the remaining entries are still removed after one has
  // failed.
  for (const std::string& name : names) ok = RemoveTree(Join(path, name)) && ok;
  return rmdir(path.c_str()) == 0 && ok;
}

// Searches depth first and stops at the first entry that is neither file nor folder, or cannot be
// examined. `relative` is the path below the starting folder, empty at the top, and is what
// `offending` receives.
StagingResult FindNonPlain(const std::string& folder, const std::string& relative,
                           std::string* offending) {
  std::vector<std::string> names;
  if (!ListNames(folder, &names)) {
    *offending = relative;
    return StagingResult::kFailed;
  }
  for (const std::string& name : names) {
    std::string path = Join(folder, name);
    std::string inner = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      *offending = inner;
      return StagingResult::kFailed;
    }
    if (!IsPlain(st.st_mode)) {
      *offending = inner;
      return StagingResult::kNotPlain;
    }
    if (S_ISDIR(st.st_mode)) {
      StagingResult result = FindNonPlain(path, inner, offending);
      if (result != StagingResult::kOk) return result;
    }
  }
  return StagingResult::kOk;
}

// O_NOFOLLOW makes the open fail if the last part of the path is a link. A read-only descriptor is
// enough for fsync.
bool SyncFile(const std::string& path) {
  posix::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return fd.valid() && fsync(fd.get()) == 0;
}

// One walk for both passes: the first only looks (`move` false) and stops at
// the first entry that forbids the move; the second moves.
class Mover {
 public:
  Mover(bool replace_files, bool move, std::string* offending)
      : replace_files_(replace_files), move_(move), offending_(offending) {}

  // Merges one staged folder into an existing target folder and calls itself for folders present
  // on both sides. With `replace_files` false, a file that already exists in the target is kept,
  // its staged copy stays behind, and the result is still kOk.
  StagingResult Level(const std::string& staged, const std::string& target,
                      const std::string& relative) {
    std::vector<std::string> names;
    if (!ListNames(staged, &names)) return Fail(relative, StagingResult::kFailed);
    for (const std::string& name : names) {
      std::string from = Join(staged, name);
      std::string to = Join(target, name);
      std::string inner = relative.empty() ? name : relative + "/" + name;
      struct stat source, existing;
      if (lstat(from.c_str(), &source) != 0) return Fail(inner, StagingResult::kFailed);
      if (!IsPlain(source.st_mode)) return Fail(inner, StagingResult::kNotPlain);
      if (lstat(to.c_str(), &existing) != 0) {
        // Only ENOENT proves that the name is free; after another error something may be there, so
        // the walk stops.
        if (errno != ENOENT) return Fail(inner, StagingResult::kFailed);
        // A folder missing from the target moves in one rename with everything in it, so the walk
        // does not descend into it. rename works only within one file system, so staging and
        // target must share one.
        if (move_ && rename(from.c_str(), to.c_str()) != 0) {
          return Fail(inner, StagingResult::kFailed);
        }
        continue;
      }
      // A link in the target is refused, so that nothing is moved through it to another place.
      if (!IsPlain(existing.st_mode)) return Fail(inner, StagingResult::kNotPlainInFolder);
      if (S_ISDIR(source.st_mode) != S_ISDIR(existing.st_mode)) {
        return Fail(inner, StagingResult::kConflict);
      }
      if (S_ISDIR(source.st_mode)) {
        // The staged folder itself is not moved here; it stays in the staging tree after its
        // entries have gone.
        StagingResult result = Level(from, to, inner);
        if (result != StagingResult::kOk) return result;
      } else if (move_ && replace_files_) {
        // The contents are flushed before the rename replaces the old file, so that a crash should
        // not leave the name on a file whose data never reached the disk.
        if (!SyncFile(from) || rename(from.c_str(), to.c_str()) != 0) {
          return Fail(inner, StagingResult::kFailed);
        }
      }
    }
    return StagingResult::kOk;
  }

 private:
  StagingResult Fail(const std::string& relative, StagingResult result) {
    *offending_ = relative;
    return result;
  }
  bool replace_files_;
  bool move_;
  std::string* offending_;
};

class PosixStaging : public ExtractionStaging {
 public:
  // Makes the target folder if needed and an empty staging folder. `created_folder` can be true
  // even when the result is false, because the staging step comes later.
  bool Prepare(std::string_view folder, std::string_view staging, bool* created_folder) override {
    *created_folder = false;
    std::string native_folder = Files().NativePath(folder);
    if (!native_folder.empty()) {
      if (mkdir(native_folder.c_str(), 0777) == 0) {
        *created_folder = true;
      } else if (errno != EEXIST) {
        return false;
      }
    }
    std::string native = Files().NativePath(staging);
    // Leftovers must go first, since mkdir fails on an existing path. Mode 0700 keeps other users
    // out of the staged files.
    return RemoveTree(native) && mkdir(native.c_str(), 0700) == 0;
  }

  StagingResult Check(std::string_view staging, std::string* offending) override {
    return FindNonPlain(Files().NativePath(staging), "", offending);
  }

  // The looking pass finds conflicts before anything has moved. If the second pass fails, entries
  // it has already moved stay in the target.
  StagingResult MoveInto(std::string_view staging, std::string_view folder, bool replace_files,
                         std::string* offending) override {
    std::string from = Files().NativePath(staging);
    // Without a folder, the extraction goes to the current one.
    std::string to = folder.empty() ? std::string(".") : Files().NativePath(folder);
    StagingResult result = Mover(replace_files, false, offending).Level(from, to, "");
    if (result != StagingResult::kOk) return result;
    return Mover(replace_files, true, offending).Level(from, to, "");
  }

  bool Remove(std::string_view path) override { return RemoveTree(Files().NativePath(path)); }
};

PosixStaging g_staging;

}  // namespace
}  // namespace vx::platform

namespace vx::platform::posix {

void InstallStaging() { StagingSlot().Exchange(&g_staging); }

}  // namespace vx::platform::posix
