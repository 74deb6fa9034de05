// Building a server root from a release description: every file the
// updater fetches (information files, patch archives and their checksum
// files, the updater's compressed packages, configuration files, the version
// lookup table, talk tables, optional content catalogues and packages).
//
// The root is written into a temporary folder beside `output` and renamed
// into place only when everything succeeded, so `output` holds either the
// previous release or the complete new one. The same description and files
// give the same bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tools/publish/description.h"

namespace vx::publish {

// The file that marks a folder as a server root of ours; `release` replaces
// an existing folder only when it is empty or holds this file.
inline constexpr char kRootMarker[] = ".vxpublish";

// Datagrams carry at most this much record text; larger information files
// are still published, and the readers fetch them over HTTP.
inline constexpr size_t kMaxDatagramText = 65507 - 4;

struct ReleaseOptions {
  unsigned threads = 0;  // patch builder threads; 0: one per core
  // Receives progress and warnings, one line each.
  std::function<void(std::string_view)> log;
};

// False, with the problems in *error (one a line) and `output` untouched, on
// any failure.
bool BuildRelease(const ReleaseDescription& description, const std::string& output,
                  const ReleaseOptions& options, std::string* error);

}  // namespace vx::publish
