// Building a server root from a release description: every file the
// updater fetches (information files, patch archives and their checksum
// files, the updater's compressed packages, configuration files, the version
// lookup table, talk tables, optional content catalogues and packages).
//
// The root is written and put in place by WriteServerRoot (server_root.h),
// so `output` holds either the previous release or the complete new one. The
// same description and files give the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/publish/description.h"
#include "tools/publish/release_check.h"
#include "tools/publish/server_root.h"

namespace vx::publish {

// How far the build of one patch file has come.
struct ReleaseProgress {
  std::string_view item;   // the engine's patch file being built
  std::string_view phase;  // "hashing", "diffing", "writing"
  uint64_t done, total;
};

struct ReleaseOptions {
  unsigned threads = 0;  // patch builder threads; 0: one per core
  // The release time, seconds since 1970 UTC, from which a signed release
  // counts its number and expiry; unset: SOURCE_DATE_EPOCH when that holds a
  // number (so that a release can be made again byte for byte), else the clock.
  std::optional<int64_t> now;
  // Receives what was done and warnings, one line each.
  std::function<void(std::string_view)> log;
  // Called often while a patch is built, from the calling thread; optional.
  std::function<void(const ReleaseProgress&)> progress;
  // For tests only, never set by the command: see WriteServerRoot.
  std::function<void(std::string_view)> between_steps;
};

// False, with the problems in *error (one a line) and `output` untouched, on
// any failure. The files are checked first (CheckReleaseFiles), and nothing
// is built when a problem is found. A signed release whose number is lower
// than that of the root it would replace is refused: players who have the
// newer one would refuse every text of it.
bool BuildRelease(const ReleaseDescription& description, const std::string& output,
                  const ReleaseOptions& options, std::string* error);
// The same with the files already checked (PrepareRelease).
bool BuildRelease(const ReleaseDescription& description, const ReleaseFacts& facts,
                  const std::string& output, const ReleaseOptions& options, std::string* error);

}  // namespace vx::publish
