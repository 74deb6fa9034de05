// The steps that the HTTP and FTP downloads share: the size text, the disk
// space check, progress on the file bar and the title, the local file's
// attributes, and the limits every transfer runs under.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "network/download_writer.h"
#include "platform/files.h"
#include "platform/transfer.h"

namespace vx {

// Bytes in one unit of the sizes shown and checked ("MB" of the size text).
inline constexpr double kSizeUnit = 1024000.0;
// Read block of every transfer.
inline constexpr size_t kTransferBlock = 4096;

// A size in units of kSizeUnit for display: "%.1f" and message 2075 from 1.0
// on, else "%.0f" of the value times 1000 and message 2129.
std::string SizeText(double size);

// The disk space check before a download of `size` units: when the free space
// is known and below four times the size, logs message 2065 (English block,
// "<000>" replaced by the size text of four times the size) in red, sets
// AbortRequested and returns false.
bool CheckDiskSpace(double size);

// Shows a new whole-number percentage on the file bar and in the title
// ("VXUpdate - 42% downloaded").
void ShowDownloadPercent(int percent);

// Resets the attributes of the local file inside the install folder that the
// registry names ("Location"), so that a read-only copy does not block the
// write. An absolute local path is reset where it is.
void ResetLocalFileAttributes(std::string_view local);

// The stall limit from the settings, and the session's abort flag.
platform::TransferLimits CurrentTransferLimits();

// A step that failed while the user cancelled is an abort, not an error of
// its own: then clears *error and returns true.
bool AbortedMeanwhile(std::string* error);

// Whether a finished download matches its expected MD5, with the results of
// the checksum check: true with an empty *detail when no well-formed checksum
// is expected; otherwise *detail is the computed checksum. The writer must
// have hashed (see WantsChecksum).
bool DownloadMatches(const DownloadWriter& writer, std::string_view expected_md5,
                     std::string* detail);
// True when the expected text asks for a check.
bool WantsChecksum(std::string_view expected_md5);

}  // namespace vx
