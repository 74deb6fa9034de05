/*
 * Gathers from the files a release description names the versions, lookup rows and warnings that
 * the build needs, and collects problems instead of stopping at the first. PrepareRelease reads
 * the description, and if that succeeds CheckReleaseFiles goes through the key, the updater, the
 * games, the lookup entries, the talk tables and the catalogues in turn. The version lists in
 * ReleaseFacts run parallel to the description's lists, with an empty string where no version was
 * accepted. The facts are therefore complete only when no problem was added.
 */
#include "tools/publish/release_check.h"

#include <filesystem>
#include <set>

#include "metadata/info_text.h"
#include "metadata/published_files.h"
#include "metadata/versions.h"
#include "platform/files.h"
#include "tools/publish/game_tree.h"
#include "tools/publish/signing.h"

namespace vx::publish {
namespace fs = std::filesystem;

namespace {

std::string BaseName(const std::string& path) { return fs::path(path).filename().string(); }

// An empty path counts as no file, and the error_code overload turns a failed lookup into false
// instead of an exception.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// Asks for at least one digit besides IsSafeVersionText, so a word such as "beta" fails here
// whatever that function says of it.
bool IsVersionNumber(const std::string& text) {
  return IsSafeVersionText(text) && text.find_first_of("0123456789") != std::string::npos;
}

// The version of a program as the updater reads it, checked against the
// description's; empty (with a problem) when neither gives one or they differ.
std::string ProgramVersion(const Origin& origin, const std::string& file, const std::string& given,
                           const char* key, ReleaseFacts* facts, Problems* problems) {
  std::string read;
  GetShortFileVersion(file, &read);
  // The two are compared as text, not as numbers: "1.0" in the description and "1.00" in the
  // program count as different.
  if (!given.empty() && !read.empty() && given != read) {
    problems->Add(origin, key,
                  "\"" + given + "\", but " + BaseName(file) + " carries version " + read +
                      " (the updater would update itself for ever)");
    return "";
  }
  if (given.empty() && read.empty()) {
    problems->Add(origin, key, "missing, and " + BaseName(file) + " carries no version to read");
    return "";
  }
  // At least one of the two is set from here on, so an empty `read` means that `given` is used;
  // that is worth a warning but does not stop the release.
  if (read.empty()) {
    facts->warnings.push_back("warning: " + BaseName(file) + " carries no version; using " + given);
  }
  return given.empty() ? read : given;
}

// The value of the first line holding "Version" and "=", as the updater reads it.
std::string ConfigFileVersion(const std::string& contents) {
  // "Version" may stand anywhere in the line, in exactly this case. With "[Main]\nVersion=1.05\n"
  // the first line is passed over, "=" is found at position 7 of the second, and "1.05" is
  // returned. A line with the word but no "=" does not end the search.
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    std::string_view line(contents.data() + start,
                          (end == std::string::npos ? contents.size() : end) - start);
    if (line.find("Version") != std::string_view::npos) {
      size_t equals = line.find('=');
      if (equals != std::string_view::npos) return TrimInfoValue(line.substr(equals + 1));
    }
    // The last line may lack a line end; it has been examined by now, so the search can stop.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

void CheckUpdater(const UpdaterFiles& u, ReleaseFacts* facts, Problems* problems) {
  if (IsFile(u.program)) {
    facts->updater_version =
        ProgramVersion(u.origin, u.program, u.version, "version", facts, problems);
  }
  if (IsFile(u.stub)) {
    facts->stub_version =
        ProgramVersion(u.origin, u.stub, u.stub_version, "stub_version", facts, problems);
  }
  for (const ConfigFile& config : u.configs) {
    // Added before the file is looked at, so that a configuration file skipped below still has its
    // (empty) entry and later ones keep their index.
    facts->config_versions.emplace_back();
    std::string contents;
    if (!IsFile(config.file)) continue;
    if (!platform::ReadWholeFile(config.file, &contents)) {
      problems->Add(config.origin, "file", "\"" + config.file + "\" cannot be read");
      continue;
    }
    const std::string read = ConfigFileVersion(contents);
    if (read.empty()) {
      // The tests run from the most basic to the most specific, so one file gives at most one of
      // these problems, and only a version that passes them all is recorded.
      problems->Add(config.origin, "file",
                    BaseName(config.file) +
                        " has no \"Version=\" line, so the updater would fetch it every time");
    } else if (!config.version.empty() && config.version != read) {
      problems->Add(config.origin, "version",
                    "\"" + config.version + "\", but " + BaseName(config.file) + " says " + read);
    } else if (!IsVersionNumber(read)) {
      problems->Add(config.origin, "file", "its Version \"" + read + "\" is not a version number");
    } else {
      facts->config_versions.back() = read;
    }
  }
}

// The versions of one game line's trees, oldest first, and their lookup rows.
void CheckGame(const GameLine& line, ReleaseFacts* facts, Problems* problems) {
  std::vector<std::string>& versions = facts->game_versions.emplace_back();
  // The last version accepted in this line. A tree that is skipped leaves it alone, so the next
  // one is compared with the nearest usable version before it.
  std::string previous;
  for (const GameVersion& v : line.versions) {
    // Holds the place of this version, and stays empty if one of the checks below gives up on the
    // tree.
    versions.emplace_back();
    if (!IsFolder(v.tree)) continue;
    TreeFacts tree = ReadTreeFacts(v.tree);
    // A wrong edition is reported without leaving the loop body, so that the version problems of
    // the same tree come out in the same run. A line without an edition accepts whatever the tree
    // is.
    if (!line.edition.empty() && tree.edition != line.edition) {
      problems->Add(v.origin, "tree",
                    "the files make it a " + tree.edition + " installation, not " + line.edition);
    }
    if (!v.version.empty() && !tree.game_version.empty() && v.version != tree.game_version) {
      problems->Add(v.origin, "version",
                    "\"" + v.version + "\", but the tree's " + tree.executable + " says " +
                        tree.game_version);
      continue;
    }
    if (v.version.empty() && tree.game_version.empty()) {
      problems->Add(v.origin, "version",
                    "missing, and the tree's " + tree.executable + " has no version to read");
      continue;
    }
    // Only the description gives a version here, since the case where neither does has been dealt
    // with above.
    if (tree.game_version.empty()) {
      facts->warnings.push_back("warning: " + v.origin.text + ": " + tree.executable +
                                " has no version, so the updater cannot tell this "
                                "installation's version");
    }
    const std::string version = v.version.empty() ? tree.game_version : v.version;
    if (!IsSafeVersionText(version)) {
      problems->Add(v.origin, "tree", "its version \"" + version + "\" is not a version number");
      continue;
    }
    // The problem is filed under the field the number came from. `previous` still moves on
    // afterwards: with versions 3, 1, 2 the 1 is reported, while the 2 is measured against the 1
    // and passes.
    if (!previous.empty() && !IsOlderNumber(previous, version)) {
      problems->Add(v.origin, v.version.empty() ? "tree" : "version",
                    version + " is not newer than " + previous + " before it");
    }
    previous = version;
    versions.back() = version;
    // The lookup table is shared by all game lines, and try_emplace keeps the first row for an
    // identification. A second tree with the same files is fine as long as it is the same release;
    // otherwise one row would have to name two.
    if (!tree.identification.empty()) {
      auto [it, fresh] =
          facts->lookup.try_emplace(tree.identification, LookupRow{tree.release, v.origin.text});
      if (!fresh && it->second.release != tree.release) {
        problems->Add(v.origin, "tree",
                      "the files " + tree.identification + " are release " + tree.release +
                          " here but " + it->second.release + " at " + it->second.origin);
      }
    }
  }
  // The loose and instruction files of each patch.
  for (size_t i = 1; i < line.versions.size(); ++i) {
    // Starts at the second version because no patch leads to the oldest. The call is made for the
    // problems it adds, and the returned list is dropped.
    PatchArchiveFiles(line.versions[i], "the patch file.rtp", problems);
  }
}

void CheckZipSource(const Origin& origin, const char* key, const std::string& source,
                    Problems* problems) {
  // A folder or a missing file is passed over; only an existing archive can be tested.
  if (!IsFile(source)) return;
  std::string error;
  // A damaged archive would only fail on the player's machine.
  if (!CheckZip(source, &error)) problems->Add(origin, key, error);
}

void CheckCatalogue(const Catalogue& catalogue, Problems* problems) {
  std::set<std::string> key_files;
  for (const Package& p : catalogue.packages) {
    if (p.key_file.empty()) continue;
    // Names are compared in lower case and within one catalogue, so "A.key" and "a.KEY" count as
    // the same offer.
    if (!key_files.insert(LowerInfoText(p.key_file)).second) {
      problems->Add(p.origin, "key_file", p.key_file + " is offered twice");
    }
    const std::string_view folder = KeyFileFolderName(p.key_file);
    const std::string key_path =
        (folder.empty() ? std::string() : std::string(folder) + "/") + p.key_file;
    // Stays true when the source is neither a folder nor a file, so that a missing source does not
    // also give a problem about its key file.
    bool found = true;
    std::string contents, error;
    if (IsFolder(p.source)) {
      found = !FindInTree(p.source, key_path).empty();
    } else if (IsFile(p.source)) {
      // A damaged zip is reported as such and its members are not looked for, which would only add
      // a second problem with the same cause.
      if (!CheckZip(p.source, &error)) {
        problems->Add(p.origin, "source", error);
        continue;
      }
      // Only the presence of the member matters: its contents are not used, and a failed read
      // counts as not found.
      found = ReadZipMember(p.source, key_path, &contents, &error);
    }
    if (!found) {
      problems->Add(p.origin, "source",
                    "the package holds no " + key_path +
                        ", where the updater looks for its key "
                        "file");
    }
  }
}

}  // namespace

std::vector<ArchiveFile> PatchArchiveFiles(const GameVersion& to, const std::string& patch_file,
                                           Problems* problems) {
  std::vector<ArchiveFile> files;
  // Everything lands flat in the game folder ("-j"), named in lower case.
  std::map<std::string, std::string> taken = {{LowerInfoText(patch_file), "the patch file"}};
  // Names clash when they agree in lower case: "a/Readme.txt" and "b/README.TXT" both end up as
  // "readme.txt". The first is kept; the second is reported and left out of the list.
  auto add = [&](const char* key, const std::string& name, const std::string& file,
                 const std::string& what) {
    auto [it, fresh] = taken.try_emplace(LowerInfoText(name), what);
    if (!fresh) {
      problems->Add(to.origin, key, what + " and " + it->second + " are both named " + name);
      return;
    }
    files.push_back({{name, file}, what});
  };
  for (const std::string& file : to.files) {
    const std::string name = BaseName(file), lower = LowerInfoText(name);
    bool special = false;
    for (const char* instruction : {"shortcut.txt", "iniupdate.txt", "2dasource.zip"}) {
      // A test for the beginning of the name, so "shortcut.txt.bak" is caught as well, but
      // "my_shortcut.txt" is not.
      if (!special && lower.rfind(instruction, 0) == 0) {
        problems->Add(to.origin, "files",
                      name + " would be taken for the instruction file " + instruction);
        special = true;
      }
    }
    // Looked for anywhere in the name, not just at its end: "old.rtp.txt" is turned down too.
    if (!special && lower.find(".rtp") != std::string::npos) {
      problems->Add(to.origin, "files", name + " would be taken for the engine's patch file");
      special = true;
    }
    if (!special) add("files", name, file, "the file " + file);
  }
  // These get fixed names whatever their source files are called. They come after the loose files,
  // so a loose "patch.txt" beside release notes is reported under "notes".
  if (!to.shortcuts.empty()) add("shortcuts", "shortcut.txt", to.shortcuts, "shortcuts");
  if (!to.ini_updates.empty()) {
    add("ini_updates", "iniupdate.txt", to.ini_updates, "ini_updates");
  }
  if (!to.notes.empty()) add("notes", "patch.txt", to.notes, "notes");
  return files;
}

// The facts are started afresh, while `problems` is added to and may already hold some from the
// caller.
void CheckReleaseFiles(const ReleaseDescription& d, ReleaseFacts* facts, Problems* problems) {
  *facts = ReleaseFacts{};
  // The key first: a key that others may read is refused before anything else.
  if (IsFile(d.signing_key)) {
    const std::string problem = SecretKeyFileProblem(d.signing_key);
    if (!problem.empty()) problems->Add(d.origin, "signing_key", problem);
  }
  CheckUpdater(d.updater, facts, problems);
  for (const GameLine& line : d.games) {
    CheckGame(line, facts, problems);
    for (const GameVersion& v : line.versions) {
      CheckZipSource(v.origin, "two_da_sources", v.two_da_sources, problems);
    }
  }
  // Runs after the games, so an entry is checked against what the trees say. Repeating a row with
  // the same release is harmless.
  for (const LookupEntry& entry : d.lookup) {
    auto [it, fresh] =
        facts->lookup.try_emplace(entry.files, LookupRow{entry.release, entry.origin.text});
    if (!fresh && it->second.release != entry.release) {
      problems->Add(entry.origin.line, entry.origin.text + ": release " + entry.release + ", but " +
                                           it->second.origin + " makes these files release " +
                                           it->second.release);
    }
  }
  for (const TalkTable& talk : d.talk_tables) {
    CheckZipSource(talk.origin, "source", talk.source, problems);
  }
  for (const Catalogue& catalogue : d.catalogues) CheckCatalogue(catalogue, problems);
}

bool PrepareRelease(const std::string& path, ReleaseDescription* description, ReleaseFacts* facts,
                    std::string* error) {
  Problems problems;
  if (ReadReleaseDescription(path, description, &problems)) {
    CheckReleaseFiles(*description, facts, &problems);
  }
  // Warnings do not count here: they stay in facts->warnings and the result is still true.
  if (!problems.empty()) {
    *error = problems.Text();
    return false;
  }
  return true;
}

}  // namespace vx::publish
