// Building a server root from a release description: every file the
// updater fetches (information files, patch archives and their checksum
// files, the updater's compressed packages, configuration files, the version
// lookup table, talk tables, optional content catalogues and packages).
//
// The root is written and put in place by WriteServerRoot (server_root.h),
// so `output` holds either the previous release or the complete new one. The
// same description and files give the same bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tools/publish/description.h"
#include "tools/publish/release_check.h"
#include "tools/publish/server_root.h"

namespace vx::publish {

struct ReleaseOptions {
  unsigned threads = 0;  // patch builder threads; 0: one per core
  // Receives progress and warnings, one line each.
  std::function<void(std::string_view)> log;
  // For tests only, never set by the command: see WriteServerRoot.
  std::function<void(std::string_view)> between_steps;
};

// False, with the problems in *error (one a line) and `output` untouched, on
// any failure. The files are checked first (CheckReleaseFiles), and nothing
// is built when a problem is found.
bool BuildRelease(const ReleaseDescription& description, const std::string& output,
                  const ReleaseOptions& options, std::string* error);
// The same with the files already checked (PrepareRelease).
bool BuildRelease(const ReleaseDescription& description, const ReleaseFacts& facts,
                  const std::string& output, const ReleaseOptions& options, std::string* error);

}  // namespace vx::publish
