// vxm2stub.exe: puts a new updater in place and starts it again, on Windows.
#include <string>
#include <vector>

#include "platform/win32/program_arguments.h"
#include "platform/win32/services_win32.h"
#include "stub/stub.h"

int main() {
  vx::platform::win32::InstallServices();
  return vx::stub::RunStub(vx::platform::win32::ProgramArguments(), {});
}
