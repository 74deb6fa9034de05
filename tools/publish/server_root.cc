/*
 * Builds a release in a hidden folder beside the target and then swaps it in, so that a failed or
 * stopped build leaves the old root in place. WriteServerRoot sets the order: lock the parent
 * folder, check the target, make the building folder, have the caller fill it, add the marker,
 * sync, exchange or rename, and clear up. The caller publishes through RootOutput, where Write,
 * CopyIn and MoveIn all go through Claim. The map that Claim keeps decides whether a name is new,
 * a harmless repeat or a conflict that ends the release.
 */
#include "tools/publish/server_root.h"

#include <cstdio>
#include <memory>
#include <random>

#include "metadata/info_text.h"
#include "patching/checksums.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "tools/publish/os_services.h"

namespace vx::publish {
namespace fs = std::filesystem;

namespace {

// Lies inside the building folder, so that moving a finished work file into the root is a plain
// rename.
constexpr char kWorkFolder[] = ".work";
constexpr char kBuildingTag[] = "building";
constexpr char kPreviousTag[] = "previous";  // only ever made by earlier versions

// A file that cannot be opened counts as not synced, which makes MoveIn stop before its rename.
bool SyncFile(const fs::path& path) {
  auto file = platform::Files().Open(path.string(), platform::OpenMode::kReadWrite);
  return file && file->Sync();
}

// A fresh folder beside `target`, named after it.
bool MakeSibling(const fs::path& target, const std::string& tag, fs::path* made,
                 std::string* error) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", random());
    fs::path candidate =
        target.parent_path() / ("." + target.filename().string() + "." + tag + "-" + suffix);
    std::error_code ec;
    // A name already taken gives false with no error code, and the loop tries another number; a
    // real error, such as a parent without write permission, ends it at once.
    if (fs::create_directory(candidate, ec)) {
      *made = candidate;
      return true;
    }
    if (ec) {
      *error = candidate.string() + ": " + ec.message();
      return false;
    }
  }
  *error = target.string() + ": no free name for a temporary folder beside it";
  return false;
}

// Folders beside the root that a release killed at the wrong moment left:
// its building folder (or the old root swapped into that name), and the
// "previous" folder of releases that moved the old root aside by a rename.
void RemoveLeftovers(const fs::path& target, const LogLine& log) {
  const std::string base = "." + target.filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // is_directory follows links, so links need their own test: a link with a matching name is
    // left alone.
    if (name.rfind(base, 0) != 0 || !entry.is_directory(ec) || entry.is_symlink(ec)) continue;
    std::string_view rest = std::string_view(name).substr(base.size());
    bool ours = false;
    for (std::string_view tag : {kBuildingTag, kPreviousTag}) {
      if (rest.size() == tag.size() + 9 && rest.substr(0, tag.size()) == tag &&
          rest[tag.size()] == '-' &&
          rest.substr(tag.size() + 1).find_first_not_of("0123456789abcdef") ==
              std::string_view::npos) {
        ours = true;
      }
    }
    if (!ours) continue;
    std::error_code removed;
    fs::remove_all(entry.path(), removed);
    if (log) {
      log(removed ? "warning: " + entry.path().string() + " stays: " + removed.message()
                  : "cleared " + entry.path().string() + ", left by a release that was stopped");
    }
  }
}

// Whether `target` may be replaced: absent, an empty folder, or a root of ours.
bool Replaceable(const fs::path& target, std::string* error) {
  std::error_code ec;
  // The status of the path itself, not of what a link points to: a link to a folder is refused as
  // not being a folder, and a dangling link still counts as existing.
  fs::file_status status = fs::symlink_status(target, ec);
  if (!fs::exists(status)) return true;
  if (!fs::is_directory(status)) {
    *error = target.string() + ": exists and is not a folder";
    return false;
  }
  if (fs::is_empty(target, ec)) return true;
  // The marker a release wrote: a plain file (a link, even to a marker
  // elsewhere, proves nothing about this folder) holding exactly our text.
  std::string marker;
  // sizeof counts the closing null, so the limit is 23 for a text of 22 bytes.
  if (ReadPlainFile((target / kRootMarker).string(), sizeof kRootMarkerText, &marker) &&
      marker == kRootMarkerText) {
    return true;
  }
  *error = target.string() + ": exists and is not a server root made by vxpublish (no " +
           kRootMarker + " file of its own in it); choose another folder or empty it";
  return false;
}

}  // namespace

RootOutput::RootOutput(fs::path root, LogLine log)
    : root_(std::move(root)), work_(root_ / kWorkFolder), log_(std::move(log)) {}

void RootOutput::Log(const std::string& line) const {
  if (log_) log_(line);
}

bool RootOutput::Write(const std::string& name, std::string_view bytes, const Origin& origin,
                       std::string* error, bool record) {
  bool fresh = false;
  // The name is claimed before the file is opened, so a conflict cannot truncate what the first
  // publisher wrote.
  if (!Claim(name, GetDataChecksum(bytes), origin, &fresh, error)) return false;
  // A repeat with the same checksum is a success, and the file on disk is not touched again.
  if (!fresh) return true;
  auto file = platform::Files().Open((root_ / name).string(), platform::OpenMode::kWriteTruncate);
  if (!file || !file->Write(bytes.data(), bytes.size()) || !file->Sync()) {
    *error = (root_ / name).string() + ": cannot be written";
    return false;
  }
  // Only a warning, since the file is published either way: 65503 bytes pass in silence, 65504 are
  // reported.
  if (record && bytes.size() > kMaxDatagramText) {
    Log("warning: " + name + " is too large for the version server; readers fetch it over HTTP");
  }
  return true;
}

bool RootOutput::CopyIn(const std::string& name, const std::string& file, const Origin& origin,
                        std::string* error, std::string* md5) {
  // MoveIn uses up the file it is given, so it gets a copy and the caller's file stays where it
  // is. Overwriting lets the same name be copied in a second time.
  const fs::path copy = Work(name);
  std::error_code ec;
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    *error = file + ": " + ec.message();
    return false;
  }
  return MoveIn(name, copy, origin, error, md5);
}

bool RootOutput::MoveIn(const std::string& name, const fs::path& file, const Origin& origin,
                        std::string* error, std::string* md5) {
  std::string digest;
  bool fresh = false;
  if (!GetFileChecksum(file.string(), &digest)) {
    *error = file.string() + ": cannot be read";
    return false;
  }
  // Set before the claim, so the caller gets the digest for a repeat as well.
  if (md5) *md5 = digest;
  if (!Claim(name, digest, origin, &fresh, error)) return false;
  std::error_code ec;
  // The root already holds these contents under this name, so the spare file is dropped. A failed
  // removal is ignored, as the work folder is removed as a whole later.
  if (!fresh) {
    fs::remove(file, ec);
    return true;
  }
  // Synced before the rename, so that the published name does not come to stand for contents that
  // are not yet on disk.
  if (!SyncFile(file)) {
    *error = file.string() + ": cannot be synced";
    return false;
  }
  fs::rename(file, root_ / name, ec);
  if (ec) *error = (root_ / name).string() + ": " + ec.message();
  return !ec;
}

bool RootOutput::Claim(const std::string& name, const std::string& md5, const Origin& origin,
                       bool* fresh, std::string* error) {
  // The lower-cased name is the key, so "Readme.txt" and "readme.txt" share one claim. With equal
  // contents the second is a repeat, and the file keeps the spelling that came first.
  const std::string lower = LowerInfoText(name);
  // try_emplace leaves an existing entry as it is, so the error below can name the origin that
  // claimed the name first.
  auto [it, inserted] = claimed_.try_emplace(lower, md5, origin.text);
  *fresh = inserted;
  if (!inserted && it->second.first != md5) {
    *error = origin.text + ": would publish " + name + ", which " + it->second.second +
             " publishes with other contents";
    return false;
  }
  return true;
}

bool WriteServerRoot(const std::string& output,
                     const std::function<bool(RootOutput&, std::string*)>& fill, const LogLine& log,
                     const std::function<void(std::string_view)>& between_steps,
                     std::string* error) {
  auto step = [&](std::string_view name) {
    if (between_steps) between_steps(name);
  };
  // Shared way out for failures: removes the building folder if there is one (an empty path means
  // none was made yet), ends the error text with a line end and returns false.
  auto fail = [&](const fs::path& building) {
    std::error_code ec;
    if (!building.empty()) fs::remove_all(building, ec);
    if (!error->empty() && error->back() != '\n') *error += "\n";
    return false;
  };
  std::error_code ec;
  fs::path target = fs::absolute(output, ec).lexically_normal();
  // "/srv/www/" keeps its final slash when normalised and so has an empty file name; its parent
  // path is "/srv/www". The names of the sibling folders are made from this file name.
  if (target.filename().empty()) target = target.parent_path();
  const fs::path parent = target.parent_path();
  if (!fs::is_directory(parent, ec)) {
    *error = parent.string() + ": no such folder";
    return fail({});
  }
  // One release at a time beside a root, so that what lies beside it and is
  // not the current release's is a killed release's and may be removed.
  std::string lock_error;
  std::unique_ptr<FolderLock> lock = LockFolder(
      parent.string(),
      [&] {
        if (log) log("waiting for another release in " + parent.string());
      },
      &lock_error);
  // A missing lock does not stop the release. It only rules out the clearing at the end, because a
  // folder beside the target could then belong to a release still running.
  if (!lock && log) {
    log("warning: " + lock_error + "; folders that killed releases left beside " + target.string() +
        " are not cleared");
  }
  step("locked");
  // Checked after the lock is taken, since the release waited for may have changed the target.
  if (!Replaceable(target, error)) return fail({});
  fs::path building;
  if (!MakeSibling(target, kBuildingTag, &building, error)) return fail({});
  step("building");

  RootOutput out(building, log);
  fs::create_directory(building / kWorkFolder, ec);
  if (ec) {
    *error = (building / kWorkFolder).string() + ": " + ec.message();
    return fail(building);
  }
  // The marker comes last and only after a successful fill. It goes through the same claims, so a
  // fill that published other contents under that name makes the release fail.
  bool filled = fill(out, error) &&
                out.Write(kRootMarker, kRootMarkerText, Origin::Named("the root marker"), error);
  // Removed before the sync and on failure too, so that the work folder is not part of the
  // published root.
  fs::remove_all(building / kWorkFolder, ec);
  if (!filled || !SyncFolder(building.string(), error)) return fail(building);
  step("built");

  // An empty target folder takes this branch as well and is exchanged like an old root.
  if (fs::exists(fs::symlink_status(target, ec))) {
    switch (ExchangePaths(building.string(), target.string(), error)) {
      case Exchanged::kDone:
        break;
      case Exchanged::kUnsupported:
        // Two renames would leave no root between them; the publisher decides.
        *error = target.string() +
                 ": this file system cannot exchange two folders in one step, so the new "
                 "release was not put in place and the previous one is unchanged; release into "
                 "a folder on a local file system, or remove the old root first (" +
                 *error + ")";
        return fail(building);
      case Exchanged::kFailed:
        return fail(building);
    }
    step("exchanged");
    // The sync makes the exchange last; the old root, now at the building
    // folder's name, goes (a kill here leaves it for the next release).
    std::string sync_error;
    // From here on problems are only warnings: the new root is in place, and reporting a failure
    // would promise that the target is unchanged.
    if (!SyncFolder(parent.string(), &sync_error) && log) log("warning: " + sync_error);
    fs::remove_all(building, ec);
    if (ec && log) log("warning: the old root stays in " + building.string() + ": " + ec.message());
    step("old root removed");
  } else {
    // With no target there is nothing to exchange, and one rename makes the complete root appear
    // in a single step.
    fs::rename(building, target, ec);
    if (ec) {
      *error = target.string() + ": " + ec.message();
      return fail(building);
    }
    step("renamed");
    std::string sync_error;
    if (!SyncFolder(parent.string(), &sync_error) && log) log("warning: " + sync_error);
  }
  if (lock) RemoveLeftovers(target, log);
  step("cleared");
  if (log) log("release written to " + target.string());
  return true;
}

}  // namespace vx::publish
