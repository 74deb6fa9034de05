// Every fuzzer runs with the POSIX services installed, as the programs do.
#include "platform/posix/services_posix.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  vx::platform::posix::InstallServices();
  return 0;
}
