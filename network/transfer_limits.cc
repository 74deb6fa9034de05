/*
 * Turns two settings, the caller's size and the session's abort flag into the limits of one
 * transfer, and separates failures during a cancel from real errors.
 */
#include "network/transfer_limits.h"

#include <cstdint>

#include "records/session_flags.h"
#include "records/settings.h"

namespace vx {
namespace {

constexpr long kDefaultStallSeconds = 60;
constexpr long kDefaultMinRate = 1024;
constexpr long kMaxMinRate = 1L << 30;

}  // namespace

platform::TransferLimits CurrentTransferLimits(uint64_t expected_size) {
  platform::TransferLimits limits;
  long stall = GetSettingNumber(Setting::kStallSeconds, kDefaultStallSeconds);
  // An out-of-range value falls back to the default and is not clamped: 0 or 90000 gives 60
  // seconds, while 86400 is kept.
  if (stall <= 0 || stall > 86400) stall = kDefaultStallSeconds;
  limits.stall_seconds = static_cast<uint32_t>(stall);
  long rate = GetSettingNumber(Setting::kMinTransferRate, kDefaultMinRate);
  if (rate <= 0 || rate > kMaxMinRate) rate = kDefaultMinRate;
  limits.min_bytes_per_second = static_cast<uint32_t>(rate);
  limits.expected_size = expected_size;
  limits.cancel = &g_session.AbortRequested;
  return limits;
}

bool AbortedMeanwhile(std::string* error) {
  if (!g_session.AbortRequested) return false;
  error->clear();
  return true;
}

}  // namespace vx
