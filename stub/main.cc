// vxm2stub: puts a new updater in place and starts it again.
#include <string>
#include <vector>

#include "platform/posix/services_posix.h"
#include "stub/stub.h"

int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  return vx::stub::RunStub(std::vector<std::string>(argv, argv + argc), {});
}
