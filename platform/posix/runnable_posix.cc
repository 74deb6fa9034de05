// Run bits: each of user, group and others that may read the file may run it.
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/posix/services_posix.h"
#include "platform/runnable.h"

namespace vx::platform {
namespace {

class PosixRunnable : public RunnableFiles {
 public:
  bool MakeRunnable(std::string_view path) override {
    const std::string native = Files().NativePath(path);
    struct stat st;
    if (native.empty() || stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    mode_t mode = st.st_mode & 07777;
    if (mode & S_IRUSR) mode |= S_IXUSR;
    if (mode & S_IRGRP) mode |= S_IXGRP;
    if (mode & S_IROTH) mode |= S_IXOTH;
    return chmod(native.c_str(), mode) == 0;
  }
};

PosixRunnable g_runnable;

}  // namespace

namespace posix {
void InstallRunnable() { RunnableSlot().Exchange(&g_runnable); }
}  // namespace posix

}  // namespace vx::platform
