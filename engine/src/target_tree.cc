/*
 * Resolves a patch's paths to the spelling and state they have in the target, and opens or creates
 * the folders involved. Locate walks a path from the root, getting each existing folder's handle
 * from Folder and matching the next name in it through Lookup. Opened handles stay in folders_
 * under their on-disk spelling for later walks, and names given to PlanFolder supply the spelling
 * of parts the disk lacks, so planning has to come before the paths that rely on it.
 */
#include "target_tree.h"

#include <algorithm>
#include <cerrno>

#include "vxpatch/paths.h"

namespace vxpatch {

TargetTree::TargetTree(Disk* disk, int root) : disk_(disk), root_(root) {}

int TargetTree::Lookup(int dir, const std::string& name, std::string* found, FileInfo* info) {
  int error = disk_->InfoAt(dir, name, info);
  if (error != ENOENT) {
    if (!error) *found = name;
    return error;
  }
  std::vector<std::string> names;
  if (int list_error = disk_->ListFolder(dir, &names)) return list_error;
  const std::string folded = FoldCase(name);
  std::string best;
  for (const std::string& candidate : names) {
    // Taking the smallest match makes the result independent of listing order: for "data" with
    // "Data" and "DATA" present, "DATA" wins.
    if (FoldCase(candidate) == folded && (best.empty() || candidate < best)) best = candidate;
  }
  if (best.empty()) return ENOENT;
  if (int info_error = disk_->InfoAt(dir, best, info)) return info_error;
  *found = best;
  return 0;
}

int TargetTree::Locate(const std::string& path, Place* place,
                       std::vector<std::string>* missing_folders) {
  *place = Place();
  if (missing_folders) missing_folders->clear();
  std::string folder;  // actual relative path walked so far
  bool missing = false;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
    const bool last = slash == std::string::npos;
    const std::string joined = folder.empty() ? part : folder + "/" + part;
    std::string actual = part;
    FileInfo info;
    bool exists = false;
    // Below a missing folder nothing can exist, and opening it through Folder would fail, so the
    // rest of the path is only spelled out.
    if (!missing) {
      int dir;
      if (int error = Folder(folder, &dir)) return error;
      int error = Lookup(dir, part, &actual, &info);
      if (error == 0) {
        exists = true;
      } else if (error != ENOENT) {
        return error;
      }
    }
    if (!exists) {
      // With "Data" planned but absent, "data/a.bin" yields folder "Data" and name "a.bin".
      auto planned = planned_.find(joined);
      if (planned != planned_.end()) actual = BaseName(*planned);
    }
    if (last) {
      place->folder = folder;
      place->name = actual;
      place->exists = exists;
      place->info = info;
      return 0;
    }
    const std::string next = folder.empty() ? actual : folder + "/" + actual;
    if (exists) {
      // Only parts before the last are checked; whatever kind the final part has is left in
      // place->info for the caller to judge.
      if (info.kind == Kind::kLink) return ELOOP;
      if (info.kind != Kind::kFolder) return ENOTDIR;
    } else {
      missing = true;
      if (missing_folders) missing_folders->push_back(next);
    }
    folder = next;
    start = slash + 1;
  }
}

bool TargetTree::CaseLess::operator()(std::string_view a, std::string_view b) const {
  const auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
    return static_cast<unsigned char>(fold(x)) < static_cast<unsigned char>(fold(y));
  });
}

bool TargetTree::PlanFolder(const std::string& actual) { return planned_.insert(actual).second; }

int TargetTree::Folder(const std::string& actual, int* fd) {
  if (actual.empty()) {
    *fd = root_;
    return 0;
  }
  auto found = folders_.find(actual);
  if (found != folders_.end()) {
    *fd = found->second.get();
    return 0;
  }
  int parent;
  // The recursion opens and caches each ancestor in turn, so "a/b" opens "a" below root_ and then
  // "b" below that handle. A folder that fails to open is not cached, so a later call tries it
  // again.
  if (int error = Folder(std::string(ParentOf(actual)), &parent)) return error;
  Handle handle;
  if (int error =
          OpenAt(disk_, parent, std::string(BaseName(actual)), OpenMode::kFolder, &handle)) {
    return error;
  }
  *fd = handle.get();
  folders_[actual] = std::move(handle);
  return 0;
}

int TargetTree::MakeFolder(const std::string& actual) {
  int parent;
  if (int error = Folder(std::string(ParentOf(actual)), &parent)) return error;
  return disk_->MakeFolderAt(parent, std::string(BaseName(actual)));
}

}  // namespace vxpatch
