/*
 * Turns the TOML text of a release description into a ReleaseDescription and collects problems
 * along the way instead of stopping at the first. A Fields object wraps one table: its accessors
 * read and type-check values and remember the keys asked for, and its Done, called last, reports
 * the leftover keys. Checker is shared by these objects; it formats messages, resolves paths
 * against the base folder and passes problems to the caller's Problems. One Read function per kind
 * of table fills the matching record, and ReadReleaseDescriptionText runs them over the parsed
 * root. Load and Parse wrap the Read entry points and fail when a problem was found.
 */
#include "tools/publish/description.h"

#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "metadata/info_text.h"

namespace vx::publish {
namespace fs = std::filesystem;

namespace {

// Limits what Text prints, not what is stored: Add keeps problems beyond this number, and Text
// uses the surplus to decide on its closing note.
constexpr size_t kMaxErrors = 50;

// What CheckPath accepts at a path. In each case something must exist there, and it must be a
// regular file or a folder.
enum class PathKind { kFile, kFolder, kFileOrFolder };

// Keys and texts from the file, and the parser's own messages, may hold line
// breaks; each problem is reported on one line.
std::string OneLine(std::string text) {
  // The cast matters where char is signed: the bytes of a UTF-8 letter are negative there and
  // would otherwise count as control characters and turn into question marks.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return text;
}

// Accepts 1 to 64 characters, so en_us passes while EN and an empty text do not.
bool IsLanguageWord(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}

bool HasDigit(std::string_view text) {
  return text.find_first_of("0123456789") != std::string_view::npos;
}

// What is wrong with a download site address, or empty.
std::string SiteProblem(std::string_view site) {
  if (site.rfind("http://", 0) != 0 && site.rfind("ftp://", 0) != 0) {
    return "must begin with http:// or ftp://";
  }
  if (site.size() == site.find("//") + 2) return "names no host";
  for (char c : site) {
    // Bytes beyond ASCII are refused whichever way char is signed: as negative values they fall
    // under the first comparison, as values from 0x80 up under the second.
    if (c <= 0x20 || c >= 0x7F) return "must not hold blanks or control characters";
    if (c >= 'A' && c <= 'Z') {
      return "must be lower case (the updater lower-cases the text it reads)";
    }
  }
  // Every version lookup of the updater searches for "version" + a version.
  if (site.find("version") != std::string_view::npos) return "must not contain \"version\"";
  return "";
}

// What is wrong with a text shown from the optional content catalogue, or empty.
std::string CatalogueTextProblem(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "must be one line";
  }
  // The catalogue's reader finds sections by "[" and entries by "file" + number.
  if (text.find_first_of("[]") != std::string_view::npos) return "must not hold \"[\" or \"]\"";
  // Looks at each occurrence, because an early harmless one may be followed by another with a
  // digit. "profile2" is refused, since "file" at 3 is followed by 2; "file 2" passes. The size
  // test keeps a text that ends in "file" from being read past its end.
  for (size_t at = text.find("file"); at != std::string_view::npos;
       at = text.find("file", at + 1)) {
    if (at + 4 < text.size() && text[at + 4] >= '0' && text[at + 4] <= '9') {
      return "must not hold \"file\" followed by a digit";
    }
  }
  return "";
}

// The dot must be fourth from the end with at least one character before it, so the shortest
// accepted shape is like a.key. A leading dot is refused, and so are slashes and blanks, which
// keeps the value a bare name without a folder.
bool IsKeyFileName(std::string_view name) {
  if (name.size() < 5 || name[0] == '.' || name[name.size() - 4] != '.') return false;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c == '.';
    if (!plain) return false;
  }
  return true;
}

class Checker;

// The fields of one table of the description. Each accessor marks its key as
// known; Done reports the keys nobody asked for.
class Fields {
 public:
  // Holds references to the checker and the table, so both must outlive this object. The path is
  // the prefix for field names in messages and is empty for the top level.
  Fields(Checker& checker, const toml::table& table, std::string path)
      : checker_(checker), table_(table), path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  int line() const { return static_cast<int>(table_.source().begin.line); }
  std::string Name(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }

  // The key counts as known even when it is absent or its value turns out to have the wrong type.
  // A wrong type is thus reported once by the accessor and not again as an unknown field by Done.
  // Returns null for an absent key.
  const toml::node* Node(std::string_view key) {
    known_.insert(std::string(key));
    return table_.get(key);
  }
  std::optional<std::string> String(std::string_view key, bool required);
  std::vector<std::string> Strings(std::string_view key);
  std::optional<int64_t> Integer(std::string_view key);
  const toml::table* Table(std::string_view key, bool required);
  std::vector<const toml::table*> Tables(std::string_view key);
  std::string Path(std::string_view key, bool required, PathKind kind);
  std::vector<std::string> Paths(std::string_view key, PathKind kind);
  void Done();

  Checker& checker() { return checker_; }
  const toml::table& table() const { return table_; }

 private:
  Checker& checker_;
  const toml::table& table_;
  std::string path_;
  std::set<std::string> known_;
};

// Keeps a reference to the caller's Problems, so whatever is reported here is visible to the
// caller at once and the list must outlive the checker.
class Checker {
 public:
  Checker(std::string name, fs::path base, Problems& problems)
      : name_(std::move(name)), base_(std::move(base)), problems_(problems) {}

  void Fail(int line, const std::string& field, const std::string& what) {
    problems_.Add(line, Where(line, field) + ": " + what);
  }
  void Fail(const toml::node& node, const std::string& field, const std::string& what) {
    Fail(static_cast<int>(node.source().begin.line), field, what);
  }
  std::string Where(int line, const std::string& field) const {
    return name_ + ":" + std::to_string(line) + ": " + field;
  }
  Origin OriginOf(Fields& fields) const;

  // An absolute path replaces the base folder; a relative one is appended to it. Dots are then
  // folded by text alone, without reading the disk: with base /srv/d, the path ../a becomes
  // /srv/a.
  std::string Resolve(const std::string& path) const {
    return (base_ / path).lexically_normal().string();
  }

 private:
  std::string name_;
  fs::path base_;
  Problems& problems_;
};

// Copies names and line numbers out of the parsed table, so later checks can still point at a
// field after the TOML tree is gone. It walks the table directly and not through Node, because
// marking the keys as known here would leave Done nothing to report.
Origin Checker::OriginOf(Fields& fields) const {
  Origin origin;
  origin.text = Where(fields.line(), fields.path());
  origin.file = name_;
  origin.field = fields.path();
  origin.line = fields.line();
  for (auto&& [key, node] : fields.table()) {
    origin.key_lines[std::string(key.str())] = static_cast<int>(node.source().begin.line);
  }
  return origin;
}

// An empty result means either absent or of the wrong type. Absence is reported only when the
// field is required, a wrong type in both cases. A text that is present but empty is returned as a
// value.
std::optional<std::string> Fields::String(std::string_view key, bool required) {
  const toml::node* node = Node(key);
  if (!node) {
    if (required) checker_.Fail(line(), Name(key), "missing");
    return std::nullopt;
  }
  if (!node->is_string()) {
    checker_.Fail(*node, Name(key), "must be a text");
    return std::nullopt;
  }
  return node->value<std::string>();
}

std::vector<std::string> Fields::Strings(std::string_view key) {
  std::vector<std::string> values;
  const toml::node* node = Node(key);
  if (!node) return values;
  const toml::array* array = node->as_array();
  if (!array) {
    checker_.Fail(*node, Name(key), "must be a list of texts");
    return values;
  }
  for (const toml::node& item : *array) {
    if (!item.is_string()) {
      checker_.Fail(item, Name(key), "must be a list of texts");
      continue;
    }
    values.push_back(*item.value<std::string>());
  }
  return values;
}

// The type test comes first so that a number such as 1.5 is reported and not converted.
std::optional<int64_t> Fields::Integer(std::string_view key) {
  const toml::node* node = Node(key);
  if (!node) return std::nullopt;
  if (!node->is_integer()) {
    checker_.Fail(*node, Name(key), "must be a whole number");
    return std::nullopt;
  }
  return node->value<int64_t>();
}

// Returns null for a wrong type as well as for an absent table, so callers need a single test
// before reading on. The table stays owned by the parsed root.
const toml::table* Fields::Table(std::string_view key, bool required) {
  const toml::node* node = Node(key);
  if (!node) {
    if (required) checker_.Fail(line(), Name(key), "missing");
    return nullptr;
  }
  if (!node->is_table()) {
    checker_.Fail(*node, Name(key), "must be a table ([" + Name(key) + "])");
    return nullptr;
  }
  return node->as_table();
}

// An absent key gives an empty list without a problem; a caller that needs at least one table has
// to check that itself, as ReadGame does for its versions. The pointers lead into the parsed root
// and are valid as long as it lives.
std::vector<const toml::table*> Fields::Tables(std::string_view key) {
  std::vector<const toml::table*> tables;
  const toml::node* node = Node(key);
  if (!node) return tables;
  const toml::array* array = node->as_array();
  if (!array) {
    checker_.Fail(*node, Name(key), "must be a list of tables ([[" + Name(key) + "]])");
    return tables;
  }
  for (const toml::node& item : *array) {
    if (!item.is_table()) {
      checker_.Fail(item, Name(key), "must be a list of tables ([[" + Name(key) + "]])");
      continue;
    }
    tables.push_back(item.as_table());
  }
  return tables;
}

// Reports a missing path or the wrong kind, but returns the resolved path all the same, so an
// empty result from Fields::Path means that no text was given.
std::string CheckPath(Checker& checker, const toml::node& node, const std::string& field,
                      const std::string& given, PathKind kind) {
  std::string path = checker.Resolve(given);
  std::error_code ec;
  // The overload with an error code does not throw. When the status can't be had, the path counts
  // as neither file nor folder and ends in the first branch below. Links are followed, so a link
  // to a folder passes as a folder.
  fs::file_status status = fs::status(path, ec);
  bool file = fs::is_regular_file(status), folder = fs::is_directory(status);
  if (!file && !folder) {
    checker.Fail(node, field, "\"" + given + "\" does not exist");
  } else if (kind == PathKind::kFile && !file) {
    checker.Fail(node, field, "\"" + given + "\" is not a file");
  } else if (kind == PathKind::kFolder && !folder) {
    checker.Fail(node, field, "\"" + given + "\" is not a folder");
  }
  return path;
}

std::string Fields::Path(std::string_view key, bool required, PathKind kind) {
  std::optional<std::string> given = String(key, required);
  if (!given) return "";
  // String has returned a value, so the key is known to exist and the node can be dereferenced.
  return CheckPath(checker_, *table_.get(key), Name(key), *given, kind);
}

std::vector<std::string> Fields::Paths(std::string_view key, PathKind kind) {
  std::vector<std::string> paths;
  std::vector<std::string> given = Strings(key);
  const toml::array* array = table_.get(key) ? table_.get(key)->as_array() : nullptr;
  for (size_t i = 0; i < given.size() && array; ++i) {
    paths.push_back(CheckPath(checker_, *array->get(i), Name(key), given[i], kind));
  }
  return paths;
}

// Call this after the last accessor: a key that is asked for later would be reported here as
// unknown.
void Fields::Done() {
  for (auto&& [key, node] : table_) {
    if (!known_.count(std::string(key.str()))) {
      checker_.Fail(node, Name(key.str()), "unknown field");
    }
  }
}

// Messages count from one, so index 0 of game is shown as game[1].
std::string Indexed(const std::string& name, size_t index) {
  return name + "[" + std::to_string(index + 1) + "]";
}

// A checked field value: `check` says what is wrong with a given value, or "".
template <class Check>
std::string Checked(Fields& fields, std::string_view key, bool required, Check check) {
  // A value that fails its check is reported and still returned, so reading goes on and later
  // problems appear in the same run. Only an absent value or a wrong type gives an empty text.
  std::optional<std::string> value = fields.String(key, required);
  if (!value) return "";
  std::string problem = check(*value);
  if (!problem.empty()) fields.checker().Fail(*fields.Node(key), fields.Name(key), problem);
  return *value;
}

std::string EditionProblem(const std::string& edition) {
  return edition == "pc" || edition == "pcx1" || edition == "pcx2" ? ""
                                                                   : "must be pc, pcx1 or pcx2";
}

std::string LanguageProblem(const std::string& language) {
  return IsLanguageWord(language) ? "" : "must be lower-case letters, digits, \"-\" and \"_\"";
}

// HasDigit asks for at least one digit, which a text of dots alone lacks.
std::string VersionProblem(const std::string& version) {
  return IsSafeVersionText(version) && HasDigit(version)
             ? ""
             : "must be decimal numbers and dots, at most 64 characters";
}

// Serves both the top level and each game. Addresses with a problem stay in the result, so a game
// whose sites are wrong is not also reported as having none.
std::vector<std::string> Sites(Fields& fields) {
  std::vector<std::string> sites = fields.Strings("sites");
  const toml::node* node = fields.Node("sites");
  for (size_t i = 0; i < sites.size(); ++i) {
    std::string problem = SiteProblem(sites[i]);
    if (!problem.empty()) {
      const toml::node* item = node->as_array()->get(i);
      fields.checker().Fail(*item, fields.Name("sites"), "\"" + sites[i] + "\" " + problem);
    }
  }
  return sites;
}

// The program, stub and engine must be given. The versions may be left out and are then empty,
// which stands for reading them from the files.
void ReadUpdater(Checker& checker, const toml::table& table, UpdaterFiles* updater) {
  Fields fields(checker, table, "updater");
  updater->origin = checker.OriginOf(fields);
  updater->program = fields.Path("program", true, PathKind::kFile);
  updater->version = Checked(fields, "version", false, VersionProblem);
  updater->stub = fields.Path("stub", true, PathKind::kFile);
  updater->stub_version = Checked(fields, "stub_version", false, VersionProblem);
  updater->engine = fields.Path("engine", true, PathKind::kFile);
  std::vector<const toml::table*> configs = fields.Tables("config");
  std::set<std::string> languages;
  for (size_t i = 0; i < configs.size(); ++i) {
    Fields config(checker, *configs[i], Indexed("updater.config", i));
    ConfigFile file;
    file.origin = checker.OriginOf(config);
    file.language = Checked(config, "language", true, LanguageProblem);
    file.file = config.Path("file", true, PathKind::kFile);
    file.version = Checked(config, "version", false, VersionProblem);
    // insert reports in its second member whether the language was new. An empty language is left
    // out of the comparison because it has been reported already, and two such entries should not
    // be called repeats of each other.
    if (!file.language.empty() && !languages.insert(file.language).second) {
      checker.Fail(config.line(), config.Name("language"), "\"" + file.language + "\" again");
    }
    config.Done();
    updater->configs.push_back(std::move(file));
  }
  fields.Done();
}

// The index counts from zero and is used for the name in messages only. The versions are stored in
// the order written, which is taken as oldest first.
void ReadGame(Checker& checker, const toml::table& table, size_t index, GameLine* game) {
  Fields fields(checker, table, Indexed("game", index));
  game->origin = checker.OriginOf(fields);
  game->edition = Checked(fields, "edition", true, EditionProblem);
  game->language = Checked(fields, "language", true, LanguageProblem);
  game->sites = Sites(fields);
  std::vector<const toml::table*> versions = fields.Tables("version");
  if (versions.empty()) fields.checker().Fail(fields.line(), fields.Name("version"), "missing");
  for (size_t i = 0; i < versions.size(); ++i) {
    // Names nest through the parent: the second version of the first game becomes
    // game[1].version[2], and its fields follow after another dot.
    Fields v(checker, *versions[i], fields.Name(Indexed("version", i)));
    GameVersion version;
    version.origin = checker.OriginOf(v);
    version.tree = v.Path("tree", true, PathKind::kFolder);
    version.version = Checked(v, "version", false, VersionProblem);
    version.files = v.Paths("files", PathKind::kFile);
    version.shortcuts = v.Path("shortcuts", false, PathKind::kFile);
    version.ini_updates = v.Path("ini_updates", false, PathKind::kFile);
    version.two_da_sources = v.Path("two_da_sources", false, PathKind::kFileOrFolder);
    version.notes = v.Path("notes", false, PathKind::kFile);
    // Paths that failed their check are not empty, so a first version that names a missing notes
    // file gets both messages.
    bool carries = !version.files.empty() || !version.shortcuts.empty() ||
                   !version.ini_updates.empty() || !version.two_da_sources.empty() ||
                   !version.notes.empty();
    if (i == 0 && carries) {
      checker.Fail(v.line(), v.path(),
                   "the oldest version has no patch leading to it, so it carries no files");
    }
    v.Done();
    game->versions.push_back(std::move(version));
  }
  fields.Done();
}

void ReadTalkTable(Checker& checker, const toml::table& table, size_t index, TalkTable* talk) {
  Fields fields(checker, table, Indexed("talk_table", index));
  talk->origin = checker.OriginOf(fields);
  talk->language = Checked(fields, "language", true, LanguageProblem);
  talk->source = fields.Path("source", true, PathKind::kFileOrFolder);
  fields.Done();
}

void ReadCatalogue(Checker& checker, const toml::table& table, size_t index, Catalogue* catalogue) {
  Fields fields(checker, table, Indexed("optional_content", index));
  catalogue->origin = checker.OriginOf(fields);
  catalogue->edition = Checked(fields, "edition", true, EditionProblem);
  catalogue->language = Checked(fields, "language", true, LanguageProblem);
  std::vector<const toml::table*> packages = fields.Tables("package");
  for (size_t i = 0; i < packages.size(); ++i) {
    Fields p(checker, *packages[i], fields.Name(Indexed("package", i)));
    Package package;
    package.origin = checker.OriginOf(p);
    package.name = Checked(p, "name", true, CatalogueTextProblem);
    package.key_file = Checked(p, "key_file", true, [](const std::string& name) {
      // Being shown in the catalogue comes first, then the shape of a file name. A name can be
      // plain and still fail the first test: file1.key has "file" followed by a digit.
      std::string problem = CatalogueTextProblem(name);
      if (!problem.empty()) return problem;
      return IsKeyFileName(name) ? std::string()
                                 : std::string(
                                       "must be a plain file name ending in a dot and "
                                       "three letters");
    });
    package.source = p.Path("source", true, PathKind::kFileOrFolder);
    package.url = Checked(p, "url", true, [](const std::string& url) {
      std::string problem = CatalogueTextProblem(url);
      if (!problem.empty()) return problem;
      return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0
                 ? std::string()
                 : std::string("must begin with http:// or https://");
    });
    package.size = Checked(p, "size", false, CatalogueTextProblem);
    package.time = Checked(p, "time", false, CatalogueTextProblem);
    p.Done();
    catalogue->packages.push_back(std::move(package));
  }
  fields.Done();
}

// In "1234 1.10" the blank is at 4, which is also the first character that is not a digit, and
// 1.10 is checked as a version. "12a 1.10" fails because its first non-digit is at 2 while the
// blank is at 3. A second blank is refused as well.
std::string LookupFilesProblem(const std::string& files) {
  size_t blank = files.find(' ');
  if (blank == std::string::npos || blank == 0 || files.find(' ', blank + 1) != std::string::npos ||
      files.find_first_not_of("0123456789") != blank ||
      !VersionProblem(files.substr(blank + 1)).empty()) {
    return "must be a build number, a blank and a version";
  }
  return "";
}

// Reads the table directly and not through Fields, because the keys here are data and there is no
// fixed set of names to check them against. An entry with a malformed key or release is reported
// and still added; one whose value is not a text is skipped, as there is nothing to store.
void ReadLookup(Checker& checker, const toml::table& table, ReleaseDescription* description) {
  for (auto&& [key, node] : table) {
    std::string files(key.str());
    std::string field = "lookup.\"" + files + "\"";
    std::string problem = LookupFilesProblem(files);
    if (!problem.empty()) checker.Fail(node, field, problem);
    if (!node.is_string()) {
      checker.Fail(node, field, "must be a text");
      continue;
    }
    std::string release = *node.value<std::string>();
    problem = VersionProblem(release);
    if (!problem.empty()) checker.Fail(node, field, problem);
    Origin origin;
    origin.line = static_cast<int>(node.source().begin.line);
    origin.text = checker.Where(origin.line, field);
    description->lookup.push_back({std::move(origin), files, release});
  }
}

}  // namespace

bool ReadReleaseDescriptionText(const std::string& text, const std::string& name,
                                const std::string& base_folder, ReleaseDescription* description,
                                Problems* problems) {
  *description = ReleaseDescription{};
  toml::table root;
  try {
    // The name is handed to the parser as the source of the text. A parse error has a position and
    // gets it in the message, so it is caught before the general exception, which would match it
    // too.
    root = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    const int line = static_cast<int>(e.source().begin.line);
    problems->Add(line, OneLine(name + ":" + std::to_string(line) + ":" +
                                std::to_string(e.source().begin.column) + ": " +
                                std::string(e.description())));
    return false;
  } catch (const std::exception& e) {
    problems->Add(0, OneLine(name + ": " + e.what()));
    return false;
  }
  // From here on the function returns true whatever is found; callers must look at the problems to
  // learn whether the description is usable.
  Checker checker(name, base_folder, *problems);
  Fields fields(checker, root, "");
  description->origin = checker.OriginOf(fields);
  description->sites = Sites(fields);
  if (const toml::table* updater = fields.Table("updater", true)) {
    ReadUpdater(checker, *updater, &description->updater);
  }
  std::vector<const toml::table*> games = fields.Tables("game");
  // Pairs of edition and language already seen. Two games may share one of the two but not both:
  // pc with en and pcx1 with en are distinct.
  std::set<std::pair<std::string, std::string>> lines;
  for (size_t i = 0; i < games.size(); ++i) {
    GameLine game;
    ReadGame(checker, *games[i], i, &game);
    // A game without its own sites relies on those of the top level, so it is a problem only when
    // both lists are empty. The top level's sites have to be read before this loop.
    if (game.sites.empty() && description->sites.empty()) {
      checker.Fail(static_cast<int>(games[i]->source().begin.line), Indexed("game", i) + ".sites",
                   "missing, and the description names no sites for every game either");
    }
    if (!game.edition.empty() && !game.language.empty() &&
        !lines.insert({game.edition, game.language}).second) {
      checker.Fail(static_cast<int>(games[i]->source().begin.line), Indexed("game", i),
                   game.edition + " " + game.language + " again");
    }
    description->games.push_back(std::move(game));
  }
  std::vector<const toml::table*> talk = fields.Tables("talk_table");
  for (size_t i = 0; i < talk.size(); ++i) {
    // The record is added first and filled in place. The reference from back() holds because the
    // reader does not touch the list itself.
    description->talk_tables.emplace_back();
    ReadTalkTable(checker, *talk[i], i, &description->talk_tables.back());
  }
  std::vector<const toml::table*> catalogues = fields.Tables("optional_content");
  for (size_t i = 0; i < catalogues.size(); ++i) {
    description->catalogues.emplace_back();
    ReadCatalogue(checker, *catalogues[i], i, &description->catalogues.back());
  }
  if (const toml::table* lookup = fields.Table("lookup", false)) {
    ReadLookup(checker, *lookup, description);
  }
  // Must be read before the two numbers below, whose check looks at the stored path.
  description->signing_key = fields.Path("signing_key", false, PathKind::kFile);
  // Both say what the signatures of the information texts carry.
  auto signed_number = [&](std::string_view key, int64_t most, auto store) {
    std::optional<int64_t> value = fields.Integer(key);
    if (!value) return;
    // The range is checked before the need for a key, so a number gets one message at most. A
    // refused number is not stored, and the default from ReleaseDescription stays.
    if (*value < 1 || *value > most) {
      checker.Fail(*fields.Node(key), std::string(key),
                   "must be from 1 to " + std::to_string(most));
    } else if (description->signing_key.empty() && !fields.Node("signing_key")) {
      // Reached only when signing_key was not written at all. A key of the wrong type also leaves
      // the path empty, but it has had its own message, so the number is not blamed for it.
      checker.Fail(*fields.Node(key), std::string(key),
                   "only a signed release carries it (set signing_key)");
    } else {
      store(*value);
    }
  };
  // Eighteen nines fit into a signed 64-bit integer. Zero can't be given, since a release of 0 in
  // the record means that none was set.
  signed_number("release", 999999999999999999,
                [&](int64_t v) { description->release = static_cast<uint64_t>(v); });
  signed_number("valid_days", 3650,
                [&](int64_t v) { description->valid_days = static_cast<int>(v); });
  if (const toml::table* patch = fields.Table("patch", false)) {
    Fields p(checker, *patch, "patch");
    // With no level given, or one outside the range, patch_level keeps its default of 19.
    if (std::optional<int64_t> level = p.Integer("level")) {
      if (*level < 1 || *level > 22) {
        checker.Fail(*p.Node("level"), "patch.level", "must be from 1 to 22");
      } else {
        description->patch_level = static_cast<int>(*level);
      }
    }
    p.Done();
  }
  // Stands after the last top-level field, patch and the signed numbers included, as they would
  // otherwise be reported as unknown.
  fields.Done();
  return true;
}

// Stricter than the function it calls: a description that was read but has problems also gives
// false. *error is written only on failure, and *description may then be partly filled.
bool ParseReleaseDescription(const std::string& text, const std::string& name,
                             const std::string& base_folder, ReleaseDescription* description,
                             std::string* error) {
  Problems problems;
  if (!ReadReleaseDescriptionText(text, name, base_folder, description, &problems) ||
      !problems.empty()) {
    *error = problems.Text();
    return false;
  }
  return true;
}

bool ReadReleaseDescription(const std::string& path, ReleaseDescription* description,
                            Problems* problems) {
  // Binary mode passes the bytes to the parser as they are in the file, without translating line
  // ends.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *description = ReleaseDescription{};
    problems->Add(0, path + ": cannot be read");
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::error_code ec;
  // Made absolute before the parent is taken: a bare name such as release.toml has an empty
  // parent, whereas its absolute form yields the current folder. The resolved paths then no longer
  // depend on the folder the program runs in later.
  fs::path base = fs::absolute(fs::path(path), ec).parent_path();
  return ReadReleaseDescriptionText(text.str(), path, base.string(), description, problems);
}

bool LoadReleaseDescription(const std::string& path, ReleaseDescription* description,
                            std::string* error) {
  Problems problems;
  if (!ReadReleaseDescription(path, description, &problems) || !problems.empty()) {
    *error = problems.Text();
    return false;
  }
  return true;
}

// The map's transparent comparison lets a string_view be looked up without building a string.
int Origin::LineOf(std::string_view key) const {
  auto it = key_lines.find(key);
  return it == key_lines.end() ? line : it->second;
}

// With the table game[1] and the key sites the name is game[1].sites; at the top level it is just
// sites, without a leading dot; with an empty key it is the table itself.
std::string Origin::At(std::string_view key) const {
  std::string name = key.empty()     ? field
                     : field.empty() ? std::string(key)
                                     : field + "." + std::string(key);
  return file + ":" + std::to_string(LineOf(key)) + ": " + name;
}

// Texts enter the list here, or through Merge from a list that was filled here, so control
// characters are replaced in one place and Text can rely on one line per problem.
void Problems::Add(int line, std::string text) {
  problems_.emplace_back(line, OneLine(std::move(text)));
}

void Problems::Add(const Origin& origin, std::string_view key, std::string_view what) {
  Add(origin.LineOf(key), origin.At(key) + ": " + std::string(what));
}

// Appends without sorting, since Text orders by line. Problems of the same line keep the order of
// merging. The other list must not be this one, as a vector can't insert its own range.
void Problems::Merge(const Problems& other) {
  problems_.insert(problems_.end(), other.problems_.begin(), other.problems_.end());
}

std::string Problems::Text() const {
  // Sorts a copy, so the list keeps the order found and the method can stay const. The stable sort
  // keeps that order among problems of one line.
  std::vector<std::pair<int, std::string>> sorted = problems_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  // With 60 problems this prints the 50 with the lowest lines and then the note; with exactly 50
  // there is no note.
  for (size_t i = 0; i < sorted.size() && i < kMaxErrors; ++i) text += sorted[i].second + "\n";
  if (sorted.size() > kMaxErrors) text += "further problems not shown\n";
  return text;
}

}  // namespace vx::publish
