#include "tools/publish/server_root.h"

#include <cstdio>
#include <random>

#include "metadata/info_text.h"
#include "patching/checksums.h"
#include "platform/digest.h"
#include "platform/files.h"

namespace vx::publish {
namespace fs = std::filesystem;

namespace {

constexpr char kWorkFolder[] = ".work";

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

// Whether `target` may be replaced: absent, an empty folder, or a root of ours.
bool Replaceable(const fs::path& target, std::string* error) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(target, ec);
  if (!fs::exists(status)) return true;
  if (!fs::is_directory(status)) {
    *error = target.string() + ": exists and is not a folder";
    return false;
  }
  if (fs::is_empty(target, ec) || fs::exists(target / kRootMarker, ec)) return true;
  *error = target.string() + ": exists and is not a server root made by vxpublish (no " +
           kRootMarker + " in it); choose another folder or empty it";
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
  if (!Claim(name, GetDataChecksum(bytes), origin, &fresh, error)) return false;
  if (!fresh) return true;
  auto file = platform::Files().Open((root_ / name).string(), platform::OpenMode::kWriteTruncate);
  if (!file || !file->Write(bytes.data(), bytes.size()) || !file->Sync()) {
    *error = (root_ / name).string() + ": cannot be written";
    return false;
  }
  if (record && bytes.size() > kMaxDatagramText) {
    Log("warning: " + name + " is too large for the version server; readers fetch it over HTTP");
  }
  return true;
}

bool RootOutput::CopyIn(const std::string& name, const std::string& file, const Origin& origin,
                        std::string* error) {
  const fs::path copy = Work(name);
  std::error_code ec;
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    *error = file + ": " + ec.message();
    return false;
  }
  return MoveIn(name, copy, origin, error);
}

bool RootOutput::MoveIn(const std::string& name, const fs::path& file, const Origin& origin,
                        std::string* error) {
  std::string md5;
  bool fresh = false;
  if (!GetFileChecksum(file.string(), &md5)) {
    *error = file.string() + ": cannot be read";
    return false;
  }
  if (!Claim(name, md5, origin, &fresh, error)) return false;
  std::error_code ec;
  if (!fresh) {
    fs::remove(file, ec);
    return true;
  }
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
  const std::string lower = LowerInfoText(name);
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
  std::error_code ec;
  fs::path target = fs::absolute(output, ec).lexically_normal();
  if (target.filename().empty()) target = target.parent_path();
  if (!fs::is_directory(target.parent_path(), ec)) {
    *error = target.parent_path().string() + ": no such folder\n";
    return false;
  }
  if (!Replaceable(target, error)) {
    *error += "\n";
    return false;
  }
  fs::path building;
  if (!MakeSibling(target, "building", &building, error)) {
    *error += "\n";
    return false;
  }
  RootOutput out(building, log);
  fs::create_directory(building / kWorkFolder, ec);
  if (ec) *error = (building / kWorkFolder).string() + ": " + ec.message();
  bool ok = !ec && fill(out, error) &&
            out.Write(kRootMarker, kRootMarkerText, Origin{"the root marker"}, error);
  fs::remove_all(building / kWorkFolder, ec);
  step("built");

  if (ok) {
    fs::path previous;
    bool had_previous = fs::exists(fs::symlink_status(target, ec));
    if (had_previous) {
      ok = MakeSibling(target, "previous", &previous, error);
      if (ok) {
        fs::remove(previous, ec);
        fs::rename(target, previous, ec);
        if (ec) *error = target.string() + ": " + ec.message(), ok = false;
        step("old root moved aside");
      }
    }
    if (ok) {
      fs::rename(building, target, ec);
      if (ec) {
        *error = target.string() + ": " + ec.message();
        ok = false;
        if (had_previous) fs::rename(previous, target, ec);  // put the old root back
      } else if (had_previous) {
        step("new root in place");
        fs::remove_all(previous, ec);
      }
    }
  }
  if (!ok) {
    fs::remove_all(building, ec);
    if (!error->empty() && error->back() != '\n') *error += "\n";
    return false;
  }
  step("done");
  if (log) log("release written to " + target.string());
  return true;
}

}  // namespace vx::publish
