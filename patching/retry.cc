/*
 * Each sleep is followed by another attempt, so an empty wait list means exactly one try.
 */
#include "patching/retry.h"

#include "platform/system.h"

namespace vx {

bool RetryWithWaits(std::span<const uint32_t> waits, const std::function<bool()>& attempt) {
  if (attempt()) return true;
  for (uint32_t wait : waits) {
    platform::Sys().Sleep(wait);
    if (attempt()) return true;
  }
  return false;
}

}  // namespace vx
