// The staging folder of an extraction: the archive is extracted into an empty
// folder inside its destination, what was written there is checked, and only
// then moved into the destination. Nothing here ever follows a symbolic link:
// links are looked at with lstat and removed as links.
//
// Paths are game-notation paths, handed over as Files().NativePath(...). The
// destination folder itself is taken as it is (a link there is the user's own
// choice); everything below it is checked. Names reported in `offending` are
// relative to the staging folder, '/' between components.
//
// Nothing here throws. Calls may come from any thread but must not overlap on
// one staging folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/service.h"

namespace vx::platform {

enum class StagingResult {
  kOk,
  kNotPlain,          // `offending`, below the staging folder, is not a plain file or folder
  kNotPlainInFolder,  // `offending`, below the destination, is not a plain file or folder
  kConflict,          // a file would replace a folder there, or a folder a file
  kFailed,            // a file operation failed on `offending`
};

class ExtractionStaging {
 public:
  virtual ~ExtractionStaging() = default;
  // Makes `staging`, a folder directly inside `folder`, exist and be empty:
  // creates `folder` when it is missing (its parent must exist, as for UnZip's
  // "-d"), and removes whatever an earlier run left at `staging`.
  // `*created_folder` tells whether `folder` was created. False on failure.
  virtual bool Prepare(std::string_view folder, std::string_view staging, bool* created_folder) = 0;
  // kOk when everything below `staging` is a plain file or folder; otherwise
  // kNotPlain with the first other entry, or kFailed when a folder cannot be read.
  virtual StagingResult Check(std::string_view staging, std::string* offending) = 0;
  // Moves everything below `staging` into `folder` at the same relative paths:
  // a folder that is missing there is moved whole, one that exists is merged
  // into, and a file replaces the file of the same name when `replace_files`
  // (it is synced first, so the old file is replaced whole or not at all) and
  // is left behind otherwise. Before anything is moved, every entry of
  // `folder` that the move would pass through or replace is looked at: when
  // one is a link or another non-plain entry (kNotPlainInFolder) or of the
  // other kind (kConflict), nothing is moved. kFailed when a move fails
  // midway; what was moved before it stays moved.
  virtual StagingResult MoveInto(std::string_view staging, std::string_view folder,
                                 bool replace_files, std::string* offending) = 0;
  // Removes `path` and everything below it; true when nothing is left.
  virtual bool Remove(std::string_view path) = 0;
};

ExtractionStaging& Staging();
ServiceSlot<ExtractionStaging>& StagingSlot();

}  // namespace vx::platform
