// Folders are read whole before their sub-folders are visited, so that a deep
// tree holds one folder open at a time; a move looks at everything it would
// pass through before it moves anything.
#include "platform/common/staging_walk.h"

#include "platform/files.h"

namespace vx::platform::common {
namespace {

// An empty folder gives the bare name, and a folder that already ends in either separator gets no
// second one: "out/" and "a" give "out/a", as "out" and "a" do.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' || folder.back() == '\\' ? folder + name : folder + "/" + name;
}

std::string Inner(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "/" + name;
}

bool IsPlain(EntryKind kind) { return kind == EntryKind::kFile || kind == EntryKind::kFolder; }

// Works depth first, because RemoveEntry takes a folder only when it is empty. A missing path
// counts as removed. A link is kOther, so the walk does not list what it points at and removes the
// link alone.
bool RemoveTree(StagingDisk& disk, const std::string& path) {
  EntryKind kind = disk.KindOf(path);
  if (kind == EntryKind::kMissing) return true;
  if (kind == EntryKind::kFolder) {
    std::vector<std::string> names;
    if (!disk.ListNames(path, &names)) return false;
    bool ok = true;
    // The recursive call stands left of && so that one entry that cannot be removed does not keep
    // its siblings from being tried.
    for (const std::string& name : names) ok = RemoveTree(disk, Join(path, name)) && ok;
    if (!ok) return false;
  }
  return kind != EntryKind::kUnreadable && disk.RemoveEntry(path, kind);
}

// Stops at the first entry, in listing order and depth first, that cannot be looked at or is not
// plain, and leaves its path below the top folder in *offending; on kOk *offending is not written.
StagingResult FindNonPlain(StagingDisk& disk, const std::string& folder,
                           const std::string& relative, std::string* offending) {
  std::vector<std::string> names;
  if (!disk.ListNames(folder, &names)) {
    *offending = relative;
    return StagingResult::kFailed;
  }
  for (const std::string& name : names) {
    std::string path = Join(folder, name);
    std::string inner = Inner(relative, name);
    EntryKind kind = disk.KindOf(path);
    if (kind == EntryKind::kMissing || kind == EntryKind::kUnreadable) {
      *offending = inner;
      return StagingResult::kFailed;
    }
    if (!IsPlain(kind)) {
      *offending = inner;
      return StagingResult::kNotPlain;
    }
    if (kind == EntryKind::kFolder) {
      StagingResult result = FindNonPlain(disk, path, inner, offending);
      if (result != StagingResult::kOk) return result;
    }
  }
  return StagingResult::kOk;
}

// One walk for both passes: the first only looks (`move` false) and stops at
// the first entry that forbids the move; the second moves.
class Mover {
 public:
  Mover(StagingDisk& disk, bool replace_files, bool move, std::string* offending)
      : disk_(disk), replace_files_(replace_files), move_(move), offending_(offending) {}

  // Merges one staged folder into its target and calls itself only where both sides have a folder.
  // If the target has "a" but not "a/b", the walk enters "a" and moves "a/b" with one rename.
  StagingResult Level(const std::string& staged, const std::string& target,
                      const std::string& relative) {
    std::vector<std::string> names;
    if (!disk_.ListNames(staged, &names)) return Fail(relative, StagingResult::kFailed);
    for (const std::string& name : names) {
      std::string from = Join(staged, name);
      std::string to = Join(target, name);
      std::string inner = Inner(relative, name);
      EntryKind source = disk_.KindOf(from);
      if (source == EntryKind::kMissing || source == EntryKind::kUnreadable) {
        return Fail(inner, StagingResult::kFailed);
      }
      if (!IsPlain(source)) return Fail(inner, StagingResult::kNotPlain);
      EntryKind existing = disk_.KindOf(to);
      if (existing == EntryKind::kUnreadable) return Fail(inner, StagingResult::kFailed);
      // A whole staged folder goes across in this one rename, so neither pass looks at the entries
      // inside it; Check is what looks there.
      if (existing == EntryKind::kMissing) {
        if (move_ && !disk_.MoveNew(from, to)) return Fail(inner, StagingResult::kFailed);
        continue;
      }
      if (!IsPlain(existing)) return Fail(inner, StagingResult::kNotPlainInFolder);
      if (source != existing) return Fail(inner, StagingResult::kConflict);
      // With replace_files_ false, a file present on both sides is left alone: the staged copy
      // stays in staging and the result is still kOk.
      if (source == EntryKind::kFolder) {
        StagingResult result = Level(from, to, inner);
        if (result != StagingResult::kOk) return result;
      } else if (move_ && replace_files_ && !disk_.ReplaceFile(from, to)) {
        return Fail(inner, StagingResult::kFailed);
      }
    }
    return StagingResult::kOk;
  }

 private:
  StagingResult Fail(const std::string& relative, StagingResult result) {
    *offending_ = relative;
    return result;
  }
  StagingDisk& disk_;
  bool replace_files_;
  bool move_;
  std::string* offending_;
};

}  // namespace

bool WalkedStaging::Prepare(std::string_view folder, std::string_view staging,
                            bool* created_folder) {
  *created_folder = false;
  std::string native_folder = Files().NativePath(folder);
  if (!native_folder.empty() && !disk_.MakeFolder(native_folder, false, created_folder)) {
    return false;
  }
  // MakeFolder gets no created pointer for the staging folder, so one that already exists would
  // count as a failure; leftovers have to be removed first.
  std::string native = Files().NativePath(staging);
  return !native.empty() && RemoveTree(disk_, native) && disk_.MakeFolder(native, true, nullptr);
}

// If the staging folder itself cannot be listed, the result is kFailed with an empty *offending.
StagingResult WalkedStaging::Check(std::string_view staging, std::string* offending) {
  return FindNonPlain(disk_, Files().NativePath(staging), "", offending);
}

// The second pass looks at each entry again as it moves, so it can still fail; entries it moved
// before that stay in the folder.
StagingResult WalkedStaging::MoveInto(std::string_view staging, std::string_view folder,
                                      bool replace_files, std::string* offending) {
  std::string from = Files().NativePath(staging);
  // Without a folder, the extraction goes to the current one.
  std::string to = folder.empty() ? std::string(".") : Files().NativePath(folder);
  StagingResult result = Mover(disk_, replace_files, false, offending).Level(from, to, "");
  if (result != StagingResult::kOk) return result;
  return Mover(disk_, replace_files, true, offending).Level(from, to, "");
}

bool WalkedStaging::Remove(std::string_view path) {
  std::string native = Files().NativePath(path);
  return !native.empty() && RemoveTree(disk_, native);
}

}  // namespace vx::platform::common
