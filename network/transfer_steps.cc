/*
 * Holds the steps around a download: the space check before it, the display and limits during it,
 * the checksum comparison after it. WantsChecksum and DownloadMatches parse the expected text the
 * same way, so they agree on whether the writer has to hash. AbortRequested links the rest:
 * CheckDiskSpace sets it, the transfer limits point to it, and AbortedMeanwhile reads it.
 */
#include "network/transfer_steps.h"

#include <cstdio>

#include "diagnostics/language.h"
#include "diagnostics/log.h"
#include "records/checksum_text.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "records/session_flags.h"
#include "records/settings.h"
#include "records/window.h"

namespace vx {
namespace {

constexpr long kDefaultStallSeconds = 60;

bool IsAbsolute(std::string_view path) {
  return !path.empty() && (path.front() == '/' || path.front() == '\\');
}

}  // namespace

// A size of 2.5 shows "2.5" with the larger unit, and 0.25 shows "250" with the smaller one.
std::string SizeText(double size) {
  char number[64];
  if (size >= 1.0) {
    std::snprintf(number, sizeof number, "%.1f", size);
    return number + GetMessageText(2075);
  }
  std::snprintf(number, sizeof number, "%.0f", size * 1000.0);
  return number + GetMessageText(2129);
}

bool CheckDiskSpace(double size) {
  uint64_t free_bytes = 0;
  // Unknown free space does not block the download.
  if (!platform::Files().FreeDiskSpace(&free_bytes)) return true;
  double required = size * 4.0;
  // The division drops the remainder. A size of 2.5 requires 10.0, so 10485759 free bytes count as
  // 9 and are refused, while one byte more passes.
  uint64_t free_units = free_bytes / 1048576;
  if (static_cast<double>(free_units) >= required) return true;
  std::string text = GetBaseMessageText(2065);
  const std::string needed = SizeText(required);
  // The search resumes behind the inserted text, so that text is not scanned again.
  for (size_t at = text.find("<000>"); at != std::string::npos;
       at = text.find("<000>", at + needed.size())) {
    text.replace(at, 5, needed);
  }
  WriteLog(text, "", false, kRed);
  g_session.AbortRequested = true;
  return false;
}

void ShowDownloadPercent(int percent) {
  UpdaterWindow& window = MainWindow();
  window.SetCurrentPercent(percent);
  window.SetTitle("VXUpdate - " + std::to_string(percent) + "% " + GetMessageText(2130));
}

void ResetLocalFileAttributes(std::string_view local) {
  if (IsAbsolute(local)) {
    platform::Files().SetAttributesNormal(local);
    return;
  }
  std::string location;
  // Without a readable install folder a relative path cannot be placed, and no attributes change.
  if (ReadRegistryText(g_install.GameRegistryKey, "Location", &location)) {
    platform::Files().SetAttributesNormal(location + "\\" + std::string(local));
  }
}

platform::TransferLimits CurrentTransferLimits() {
  platform::TransferLimits limits;
  long stall = GetSettingNumber(Setting::kStallSeconds, kDefaultStallSeconds);
  if (stall <= 0 || stall > 86400) stall = kDefaultStallSeconds;
  limits.stall_seconds = static_cast<uint32_t>(stall);
  // A pointer, not a copy, so an abort during the transfer is visible to it.
  limits.cancel = &g_session.AbortRequested;
  return limits;
}

bool AbortedMeanwhile(std::string* error) {
  if (!g_session.AbortRequested) return false;
  error->clear();
  return true;
}

bool WantsChecksum(std::string_view expected_md5) {
  platform::Md5Digest ignored;
  return ParseChecksumText(expected_md5, &ignored);
}

bool DownloadMatches(const DownloadWriter& writer, std::string_view expected_md5,
                     std::string* detail) {
  platform::Md5Digest expected;
  if (!ParseChecksumText(expected_md5, &expected)) {
    detail->clear();
    return true;
  }
  *detail = ChecksumText(writer.digest(), true);
  // Compares the parsed digests, not their texts, so the spelling of the expected text plays no
  // part here.
  return writer.digest() == expected;
}

}  // namespace vx
