// The staging folder of an extraction on POSIX: lstat for every look, rename
// for every move, unlink and rmdir for every removal, so no link is ever
// followed. The walk itself is platform/common/staging_walk.cc.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/common/staging_walk.h"
#include "platform/posix/services_posix.h"
#include "platform/posix/unique_fd.h"
#include "platform/staging.h"

namespace vx::platform {
namespace {

using common::EntryKind;

class PosixStagingDisk : public common::StagingDisk {
 public:
  EntryKind KindOf(const std::string& path) override {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      return errno == ENOENT ? EntryKind::kMissing : EntryKind::kUnreadable;
    }
    if (S_ISREG(st.st_mode)) return EntryKind::kFile;
    if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
    return EntryKind::kOther;
  }

  bool ListNames(const std::string& folder, std::vector<std::string>* names) override {
    names->clear();
    posix::UniqueDir dir(opendir(folder.c_str()));
    if (!dir) return false;
    errno = 0;
    while (dirent* entry = readdir(dir.get())) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(std::move(name));
    }
    bool ok = errno == 0;
    std::sort(names->begin(), names->end());
    return ok;
  }

  bool MakeFolder(const std::string& path, bool only_owner, bool* created) override {
    if (mkdir(path.c_str(), only_owner ? 0700 : 0777) == 0) {
      if (created) *created = true;
      return true;
    }
    return created && errno == EEXIST;
  }

  bool MoveNew(const std::string& from, const std::string& to) override {
    return rename(from.c_str(), to.c_str()) == 0;
  }

  bool ReplaceFile(const std::string& from, const std::string& to) override {
    posix::UniqueFd fd(open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd.valid() && fsync(fd.get()) == 0 && rename(from.c_str(), to.c_str()) == 0;
  }

  bool RemoveEntry(const std::string& path, EntryKind kind) override {
    return (kind == EntryKind::kFolder ? rmdir(path.c_str()) : unlink(path.c_str())) == 0;
  }
};

PosixStagingDisk g_disk;
common::WalkedStaging g_staging(g_disk);

}  // namespace
}  // namespace vx::platform

namespace vx::platform::posix {

void InstallStaging() { StagingSlot().Exchange(&g_staging); }

}  // namespace vx::platform::posix
