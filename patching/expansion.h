// Expanding the updater's compressed files (the format of the Windows COMPRESS
// tool, names ending in "_") to their final names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx {

// The longest source or destination path UncompressFile accepts.
inline constexpr size_t kMaxExpansionPath = 199;

// Expands `source` into `destination`, or copies it unchanged when it is not
// compressed, and deletes the source on success. Returns the number of bytes
// written, or a negative LZ error number (platform/lz.h): -1 when the source
// cannot be opened (or its path is too long), -2 when the destination cannot
// be created or put in place, -3 for a read failure or damaged data, -4 for a
// write failure. On failure the source is kept. An existing destination is
// replaced only by a complete expansion; a new one may be left partly written
// (empty when the source could not be opened), as the next attempt recreates it.
int32_t UncompressFile(std::string_view source, std::string_view destination);

// UncompressFile with the retry policy for the updater's files: up to four
// attempts with waits of 500, 500 and 1000 ms. Returns the last result.
int32_t UncompressFileWithRetries(std::string_view source, std::string_view destination);

// Logs the outcome of an expansion of `fileName`.
void ReportUncompressResult(int32_t result, std::string_view fileName);

}  // namespace vx
