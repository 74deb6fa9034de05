/*
 * Builds a transfer's limits from settings and session, and tells a user's abort from a real
 * error.
 */
#include "network/transfer_limits.h"

#include <cstdint>

#include "records/session_flags.h"
#include "records/settings.h"

namespace vx {
namespace {

constexpr long kDefaultStallSeconds = 60;

}  // namespace

platform::TransferLimits CurrentTransferLimits() {
  platform::TransferLimits limits;
  long stall = GetSettingNumber(Setting::kStallSeconds, kDefaultStallSeconds);
  // Zero, negative values and more than a day fall back to 60, so no setting disables the limit.
  if (stall <= 0 || stall > 86400) stall = kDefaultStallSeconds;
  limits.stall_seconds = static_cast<uint32_t>(stall);
  limits.cancel = &g_session.AbortRequested;
  return limits;
}

bool AbortedMeanwhile(std::string* error) {
  if (!g_session.AbortRequested) return false;
  error->clear();
  return true;
}

}  // namespace vx
