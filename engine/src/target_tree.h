// The target folder as an apply sees it: patch paths resolved component by component
// from the folder's handle, exact names first and then without regard to case, never
// through a symbolic link, so that nothing outside the folder is ever reached.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vxpatch/disk.h"

namespace vxpatch {

struct Place {
  std::string folder;  // actual relative path of the containing folder; "" is the target
  std::string name;    // the name found on disk, or the name as the patch gives it
  bool exists = false;
  FileInfo info;

  std::string Relative() const { return folder.empty() ? name : folder + "/" + name; }
};

class TargetTree {
 public:
  TargetTree(Disk* disk, int root);  // `root` stays the caller's
  TargetTree(const TargetTree&) = delete;
  TargetTree& operator=(const TargetTree&) = delete;

  Disk* disk() const { return disk_; }
  int root() const { return root_; }

  // Resolves a normal patch path. 0, or ELOOP when a symbolic link stands on the way,
  // ENOTDIR when something else than a folder does, or the disk's errno. Folders on
  // the way that are missing go to *missing when given (actual relative paths,
  // outermost first; then the place does not exist); folders planned with PlanFolder
  // count as missing but keep their planned spelling.
  int Locate(const std::string& path, Place* place, std::vector<std::string>* missing = nullptr);

  // Remembers that `actual` (relative) will be created, so that later paths through it
  // use its spelling; false when it was planned already.
  bool PlanFolder(const std::string& actual);

  // Handle of an existing folder given by its actual relative path; cached, owned here.
  int Folder(const std::string& actual, int* fd);

  // Creates the folder (its parent must exist).
  int MakeFolder(const std::string& actual);

 private:
  // The name in `dir` that matches `name`: exact, else the smallest one equal without
  // regard to case. ENOENT when none.
  int Lookup(int dir, const std::string& name, std::string* found, FileInfo* info);

  Disk* disk_;
  int root_;
  // Orders names as the target compares them, so that one string per planned folder
  // serves both the lookup and its spelling.
  struct CaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };

  std::map<std::string, Handle> folders_;    // actual relative path -> handle
  std::set<std::string, CaseLess> planned_;  // actual relative paths
};

}  // namespace vxpatch
