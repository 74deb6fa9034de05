// How long the tests' guards against hangs wait. A guard only catches a run
// that would never end, so it waits far longer than a correct run needs, and
// longer still where everything runs slower: the time given here is the one
// for an unloaded machine and a plain build, multiplied by the build's factor
// (a sanitizer build runs several times slower) and by the setting
// VX_TEST_TIME_SCALE, a positive number (1 when unset) that CI or a slow or
// loaded machine raises. ctest's own time limits grow by the same factors
// (vx_test_timeout in tests/CMakeLists.txt), and so do the waits of the
// scripts the tests run.
//
// Only for guards: a test never asserts that something took little time.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#ifndef VX_TEST_BUILD_TIME_SCALE
#define VX_TEST_BUILD_TIME_SCALE 1
#endif

namespace vx::testing {

// The factor a text of VX_TEST_TIME_SCALE gives: a positive number; an unset,
// empty or malformed setting gives 1.
inline double TimeScaleFromSetting(const char* text) {
  if (!text || !*text) return 1;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (*end != '\0' || !(value > 0) || value > 1000) return 1;
  return value;
}

// The factor of this build and machine.
inline double TimeScale() {
  static const double scale =
      VX_TEST_BUILD_TIME_SCALE * TimeScaleFromSetting(std::getenv("VX_TEST_TIME_SCALE"));
  return scale;
}

// A guard of `base` on an unloaded machine, as long as it is here.
inline std::chrono::milliseconds Guard(std::chrono::milliseconds base) {
  return std::chrono::milliseconds(
      static_cast<int64_t>(static_cast<double>(base.count()) * TimeScale()));
}

// Polls `done` every `step` until it holds or the guard of `base` has passed.
// Returns whether it held.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds base,
               std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + Guard(base);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace vx::testing
