// The server root as a release writes it: the files of the new root, each
// name written once, built in a folder beside the target and then put in
// place of the old root in one step, so that the target holds either the
// previous release or the complete new one.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "tools/publish/description.h"

namespace vx::publish {

// The file that marks a folder as a server root of ours; a release replaces
// an existing folder only when it is empty or holds this file as a plain
// file with kRootMarkerText in it.
inline constexpr char kRootMarker[] = ".vxpublish";
inline constexpr char kRootMarkerText[] = "vxpublish server root\n";

// Datagrams carry at most this much record text; larger information files
// are still published, and the readers fetch them over HTTP.
inline constexpr size_t kMaxDatagramText = 65507 - 4;

using LogLine = std::function<void(std::string_view)>;

// The files of the root being built, by name: each name is written once, or
// again only with the same contents (two catalogues may offer one package).
// Every file is synced before it counts as written.
class RootOutput {
 public:
  RootOutput(std::filesystem::path root, LogLine log);

  const std::filesystem::path& root() const { return root_; }
  // A scratch file of the release, in the root's work folder (which
  // WriteServerRoot makes before and removes after filling the root).
  std::filesystem::path Work(const std::string& name) const { return work_ / name; }
  void Log(const std::string& line) const;

  // `record`: an information file that the version server also answers with.
  bool Write(const std::string& name, std::string_view bytes, const Origin& origin,
             std::string* error, bool record = false);
  // Publishes a copy of `file` as `name`; the copy is made in the work folder.
  // `md5`, when given, receives the file's MD5 text.
  bool CopyIn(const std::string& name, const std::string& file, const Origin& origin,
              std::string* error, std::string* md5 = nullptr);
  // Moves a finished file from the work folder into the root as `name`.
  bool MoveIn(const std::string& name, const std::filesystem::path& file, const Origin& origin,
              std::string* error, std::string* md5 = nullptr);

 private:
  bool Claim(const std::string& name, const std::string& md5, const Origin& origin, bool* fresh,
             std::string* error);

  std::filesystem::path root_, work_;
  LogLine log_;
  std::map<std::string, std::pair<std::string, std::string>> claimed_;  // md5, origin
};

// Writes a new server root at `output` with `fill`, which publishes every
// file through the RootOutput it is given. The target must be absent, an
// empty folder or a root of ours. False, with the problems in *error (ending
// in a line end) and `output` as it was, when anything fails.
//
// The finished root is synced and exchanged with the old one in one step,
// and the old one removed; a file system that cannot exchange two folders
// fails the release, old root unchanged. Releases in one folder run one at a
// time (a lock on the folder); after a success, folders that killed releases
// left beside the target are removed.
//
// `between_steps` is for tests only (the command never sets one): it is
// called with the name of each step of putting the root in place, so that a
// test can stop the process there.
bool WriteServerRoot(const std::string& output,
                     const std::function<bool(RootOutput&, std::string*)>& fill, const LogLine& log,
                     const std::function<void(std::string_view)>& between_steps,
                     std::string* error);

}  // namespace vx::publish
