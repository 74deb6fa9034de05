/*
 * Expands one compressed file to its final name, optionally with retries, and logs the outcome. A
 * new destination is written directly, while an existing one is replaced by moving a finished side
 * file over it. The source is deleted last and only on success, which is what makes another
 * attempt possible. Negative results are LZ error numbers and pass unchanged from the expansion to
 * the report.
 */
#include "patching/expansion.h"

#include <memory>
#include <string>

#include "diagnostics/log.h"
#include "patching/retry.h"
#include "platform/files.h"
#include "platform/lz.h"
#include "records/installation_context.h"

namespace vx {
namespace {

using platform::kLzErrorBadInHandle;
using platform::kLzErrorBadOutHandle;
using platform::kLzErrorWrite;

// Where the expansion of an existing file is written before it replaces it.
std::string BesidePath(std::string_view destination) {
  // Staying in the destination's folder lets the final step be a rename: "a.dll" is written as
  // "a.dll.vxpart".
  return std::string(destination) + ".vxpart";
}

std::string LzErrorName(int32_t result) {
  switch (result) {
    case -1:
      return "LZERROR_BADINHANDLE";
    case -2:
      return "LZERROR_BADOUTHANDLE";
    case -3:
      return "LZERROR_READ";
    case -4:
      return "LZERROR_WRITE";
    case -5:
      return "LZERROR_GLOBALLOC";
    case -6:
      return "LZERROR_GLOBLOCK";
    default:
      return "Unknown LZ error " + std::to_string(result);
  }
}

}  // namespace

int32_t UncompressFile(std::string_view source, std::string_view destination) {
  platform::FileSystem& files = platform::Files();
  files.SetAttributesNormal(destination);  // usually there is nothing there yet
  if (source.size() > kMaxExpansionPath || destination.size() > kMaxExpansionPath) {
    // When both paths are too long, the source is the one reported.
    bool source_long = source.size() > kMaxExpansionPath;
    WriteLog("Path too long to expand (at most 199 characters): ",
             source_long ? source : destination, true, kRed);
    return source_long ? kLzErrorBadInHandle : kLzErrorBadOutHandle;
  }

  std::unique_ptr<platform::File> in = files.Open(source, platform::OpenMode::kRead);
  // An existing file is replaced only once its new contents are complete.
  const bool replacing = files.Exists(destination);
  // Decided before the output is opened, because opening creates the file and would make a new
  // destination look like an existing one.
  const std::string output = replacing ? BesidePath(destination) : std::string(destination);
  std::unique_ptr<platform::File> out = files.Open(output, platform::OpenMode::kWriteTruncate);
  const bool created = out != nullptr;
  WriteLog("Decompressing file: ", ShownPath(destination), true, kWhite);

  int32_t result;
  if (!in) {
    result = kLzErrorBadInHandle;
  } else if (!out) {
    result = kLzErrorBadOutHandle;
  } else {
    result = platform::Lz().Copy(*in, *out);
    // A failed flush counts as a write error, so the source is not deleted while its expansion may
    // not be on disk.
    if (result >= 0 && !out->Sync()) result = kLzErrorWrite;
  }
  // Both files are closed before the move and deletes below, as Windows can refuse these on open
  // files.
  in.reset();
  out.reset();

  if (replacing && created) {
    // A failed move turns success into an error, so the next line removes the side file and the
    // source is kept.
    if (result >= 0 && !files.MoveFile(output, destination)) result = kLzErrorBadOutHandle;
    if (result < 0) files.DeleteFile(output);
  }
  // Expanding a file onto itself leaves only the new contents; nothing to delete.
  if (result >= 0 && files.NativePath(source) != files.NativePath(destination)) {
    files.DeleteFile(source);
  }
  return result;
}

int32_t UncompressFileWithRetries(std::string_view source, std::string_view destination) {
  int32_t result = 0;
  RetryWithWaits(kExpansionRetryWaits, [&] {
    // Each attempt overwrites result, so the caller gets the last error, not the first.
    result = UncompressFile(source, destination);
    return result >= 0;
  });
  return result;
}

void ReportUncompressResult(int32_t result, std::string_view fileName) {
  if (result >= 0) {
    WriteLog("UncompressFile uncompressed successfully.", "", true, kWhite);
    return;
  }
  WriteLogId(2114, fileName, false, kRed);
  const std::string name = LzErrorName(result);
  // Beta clients get the error name in one form for every code; otherwise a bad output handle gets
  // an extra message, 2066.
  if (g_install.BetaClient) {
    WriteLog(name, "", false, kRed);
  } else if (result == kLzErrorBadOutHandle) {
    WriteLog(name, "", true, kWhite);
    WriteLogId(2066, "", false, kRed);
  } else {
    WriteLog(name, "", true, kRed);
  }
}

}  // namespace vx
