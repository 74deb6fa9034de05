// The release description: a TOML file that names what a server root holds.
// The README's "Publishing patches" section documents its fields.
//
// LoadReleaseDescription checks everything that can be checked without
// reading the files it names: types, unknown and missing fields, the forms of
// editions, languages, versions and site addresses, and that named files and
// folders exist. Each problem is reported as "<file>:<line>: <field>: <what>".
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vx::publish {

// Where a record (a table) of the description was written.
struct Origin {
  std::string text;   // "<file>:<line>: <field>", the line of the table's header
  std::string file;   // "<file>"
  std::string field;  // the table, as "game[1].version[2]"; empty for the top level
  int line = 0;
  std::map<std::string, int, std::less<>> key_lines;  // the line of each field given

  // An origin that is no table of the description ("the root marker").
  static Origin Named(std::string text) {
    Origin origin;
    origin.text = std::move(text);
    return origin;
  }
  // The line of one of the table's fields; the header's when it was not given.
  int LineOf(std::string_view key) const;
  // "<file>:<line of the field>: <field>.<key>"
  std::string At(std::string_view key) const;
};

// Problems found in a description and in the files it names, each
// "<file>:<line>: <field>: <what>", reported in line order.
class Problems {
 public:
  void Add(int line, std::string text);
  // "<origin.At(key)>: <what>"; an empty key names the table itself.
  void Add(const Origin& origin, std::string_view key, std::string_view what);
  bool empty() const { return problems_.empty(); }
  void Merge(const Problems& other);
  // One a line, in line order (in the order found within a line), at most
  // 50 and a note when more were found.
  std::string Text() const;

 private:
  std::vector<std::pair<int, std::string>> problems_;
};

struct GameVersion {
  Origin origin;
  std::string tree;     // folder of the installed game at this version
  std::string version;  // game version text; empty: read from the tree
  // What the patch that leads to this version carries besides the engine's
  // patch file: loose files and the instruction files.
  std::vector<std::string> files;
  std::string shortcuts;       // "shortcut.txt"
  std::string ini_updates;     // "iniupdate.txt"
  std::string two_da_sources;  // "2dasource.zip": a zip file or a folder to zip
  std::string notes;           // "patch.txt"
};

struct GameLine {
  Origin origin;
  std::string edition;                // pc, pcx1 or pcx2
  std::string language;               // the language word, lower case
  std::vector<std::string> sites;     // empty: the description's sites
  std::vector<GameVersion> versions;  // oldest first; each patch leads to the next
};

struct ConfigFile {
  Origin origin;
  std::string language;
  std::string file;
  std::string version;  // empty: the file's own Version line
};

struct UpdaterFiles {
  Origin origin;
  std::string program, version;    // the updater; version empty: its version block
  std::string stub, stub_version;  // the stub; likewise
  std::string engine;              // the patch engine library
  std::vector<ConfigFile> configs;
};

struct TalkTable {
  Origin origin;
  std::string language;
  std::string source;  // a zip file or a folder to zip
};

struct Package {
  Origin origin;
  std::string name, key_file, source, url;
  std::string size, time;  // display texts; empty: computed from the archive
};

struct Catalogue {
  Origin origin;
  std::string edition, language;
  std::vector<Package> packages;
};

struct LookupEntry {
  Origin origin;
  std::string files;    // build, blank, toolset library version
  std::string release;  // e.g. 1.10
};

struct ReleaseDescription {
  std::vector<std::string> sites;
  UpdaterFiles updater;
  std::vector<GameLine> games;
  std::vector<TalkTable> talk_tables;
  std::vector<Catalogue> catalogues;
  std::vector<LookupEntry> lookup;
  int patch_level = 19;
  std::string signing_key;  // secret key file; empty: nothing is signed
  Origin origin;            // the top level's fields
  // What a signed release writes into its information texts: its number (0:
  // the release time in seconds since 1970) and for how many days from the
  // release time they hold.
  uint64_t release = 0;
  int valid_days = 90;
};

// Reads and checks the description. Relative paths in it are taken from the
// description's folder. False with every problem found in *error, one a line.
bool LoadReleaseDescription(const std::string& path, ReleaseDescription* description,
                            std::string* error);

// The same over a text; `name` is the file name used in messages and
// `base_folder` the folder relative paths start from.
bool ParseReleaseDescription(const std::string& text, const std::string& name,
                             const std::string& base_folder, ReleaseDescription* description,
                             std::string* error);

// The same, with the problems kept by line. Whatever could be read is in
// *description even when problems were found; false only when the text is
// not TOML at all (or the file cannot be read), with nothing read.
bool ReadReleaseDescription(const std::string& path, ReleaseDescription* description,
                            Problems* problems);
bool ReadReleaseDescriptionText(const std::string& text, const std::string& name,
                                const std::string& base_folder, ReleaseDescription* description,
                                Problems* problems);

}  // namespace vx::publish
