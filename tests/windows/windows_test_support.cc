/*
 * Finds test files and programs, waits for another process's output and makes names that do not
 * collide, without keeping any state between calls.
 */
#include "tests/windows/windows_test_support.h"

#include <filesystem>
#include <random>

#include "platform/files.h"
#include "tests/support/time_scale.h"

namespace vx::testing {
namespace fs = std::filesystem;

std::string FixturePath(const std::string& name) {
  // The build folder as Wine's Z: drive shows it.
  return std::string("Z:") + VX_WINDOWS_FIXTURES + "/" + name;
}

std::string PeerProgram() {
  std::string own;
  if (!platform::Files().GetModuleFileName(&own)) return {};
  return fs::path(own).parent_path().string() + "\\vxwinpeer.exe";
}

bool WaitForFile(const std::string& relative) {
  return WaitUntil(
      [&] {
        // The error-code overloads keep a file that vanishes between the two calls from throwing;
        // the wait simply goes on.
        std::error_code error;
        return fs::exists(relative, error) && fs::file_size(relative, error) > 0 && !error;
      },
      std::chrono::seconds(60));
}

std::string UniqueName(const std::string& tag) {
  std::random_device random;
  return "vxtest-" + tag + "-" + std::to_string(random()) + std::to_string(random());
}

}  // namespace vx::testing
