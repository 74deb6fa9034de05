// The staging folder of an extraction (platform/staging.h), walked the same
// way on every platform over the few file operations each one gives it: what
// an entry is without following a link, a folder's names, a rename, a
// replacement, a removal. Paths handed to the operations are native paths
// with '/' between the components this walk adds.
#pragma once

#include <string>
#include <vector>

#include "platform/staging.h"

namespace vx::platform::common {

enum class EntryKind {
  kMissing,     // nothing there
  kFile,        // a plain file
  kFolder,      // a plain folder
  kOther,       // a link, a device, anything else: never followed
  kUnreadable,  // it could not be looked at
};

class StagingDisk {
 public:
  virtual ~StagingDisk() = default;
  // What is at `path`, the entry itself and not what a link points at.
  virtual EntryKind KindOf(const std::string& path) = 0;
  // The names in a folder, "." and ".." left out, in name order; false when
  // the folder cannot be read.
  virtual bool ListNames(const std::string& folder, std::vector<std::string>* names) = 0;
  // Makes one folder (its parent exists): `only_owner` for the staging
  // folder itself. *created tells whether it was made or was there already
  // (a folder that exists is no failure when `created` is given).
  virtual bool MakeFolder(const std::string& path, bool only_owner, bool* created) = 0;
  // Renames an entry to a name where nothing is.
  virtual bool MoveNew(const std::string& from, const std::string& to) = 0;
  // Replaces the plain file `to` with the file `from`, whole: `from` is
  // flushed first, the rename is durable.
  virtual bool ReplaceFile(const std::string& from, const std::string& to) = 0;
  // Removes one file, link, other entry, or empty folder, of the kind given.
  virtual bool RemoveEntry(const std::string& path, EntryKind kind) = 0;
};

// The staging service over a platform's operations (not owned).
class WalkedStaging : public ExtractionStaging {
 public:
  explicit WalkedStaging(StagingDisk& disk) : disk_(disk) {}
  bool Prepare(std::string_view folder, std::string_view staging, bool* created_folder) override;
  StagingResult Check(std::string_view staging, std::string* offending) override;
  StagingResult MoveInto(std::string_view staging, std::string_view folder, bool replace_files,
                         std::string* offending) override;
  bool Remove(std::string_view path) override;

 private:
  StagingDisk& disk_;
};

}  // namespace vx::platform::common
