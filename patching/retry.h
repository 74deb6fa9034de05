// Retrying an operation a fixed number of times with fixed waits, as the
// updater does for copies and expansions of its own files.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace vx {

// Waits before the second, third and fourth attempt of an expansion.
inline constexpr uint32_t kExpansionRetryWaits[] = {500, 500, 1000};
// Waits before the second and third attempt of a file copy.
inline constexpr uint32_t kCopyRetryWaits[] = {500, 500};

// Runs `attempt` until it returns true, at most waits.size() + 1 times,
// sleeping waits[i] milliseconds (platform::Sys().Sleep) before attempt i + 2.
// Returns whether an attempt succeeded.
bool RetryWithWaits(std::span<const uint32_t> waits, const std::function<bool()>& attempt);

}  // namespace vx
