/*
 * Builds a complete server root from a release description: the updater's packages, the patches
 * between successive game versions, the version lookup table, talk tables and optional content.
 * BuildRelease prepares the seal of a signed release and calls WriteServerRoot, whose callback
 * runs PublishAll and then, if signed, SignRoot. Data files go out through RootOutput before the
 * texts that carry their checksums, because those texts need the finished files' MD5s and sizes.
 * The seal is passed down as a pointer, null meaning unsigned. The first failure stops the run and
 * travels up in *error.
 */
#include "tools/publish/release.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "metadata/info_text.h"
#include "metadata/published_files.h"
#include "metadata/versions.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "records/checksum_text.h"
#include "records/signed_text.h"
#include "tools/cli/progress_line.h"
#include "tools/compress/szdd_encoder.h"
#include "tools/publish/game_tree.h"
#include "tools/publish/info_writer.h"
#include "tools/publish/release_check.h"
#include "tools/publish/signing.h"
#include "tools/publish/zip_writer.h"
#include "vxpatch/builder.h"

namespace vx::publish {
namespace fs = std::filesystem;

namespace {

// 56000 bits are 7000 bytes per second, the rate behind the download times computed for optional
// content.
constexpr double kModemBytesPerSecond = 56000.0 / 8;

bool ReadBytes(const std::string& path, std::string* bytes, std::string* error) {
  if (!platform::ReadWholeFile(path, bytes)) {
    *error = path + ": cannot be read";
    return false;
  }
  return true;
}

// Where the updater looks for a package's key file, as a member path of the
// package's archive.
std::string KeyFileFolder(const std::string& key_file) {
  const std::string_view folder = KeyFileFolderName(key_file);
  return folder.empty() ? std::string() : std::string(folder) + "/";
}

// Below 1 MiB the size is rounded up to whole KB, so 1 byte gives "1 KB" and 1500 bytes "2 KB";
// from there on it has one decimal, 1572864 bytes giving "1.5 MB".
std::string SizeText(uint64_t bytes) {
  char text[32];
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%llu KB",
                  static_cast<unsigned long long>((bytes + 1023) / 1024));
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return text;
}

// Whole minutes plus one, so that no file shows as zero: 1000000 bytes take about 143 seconds and
// give "3 minutes", 100 bytes give "1 minute".
std::string ModemTimeText(uint64_t bytes) {
  uint64_t minutes =
      static_cast<uint64_t>(static_cast<double>(bytes) / kModemBytesPerSecond / 60) + 1;
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

// --- signed information texts ------------------------------------------------------

// The text as published: sealed (signing.h) when the release is signed.
std::string Sealed(const TextSeal* seal, const std::string& name, const std::string& text,
                   const std::vector<FileBinding>& bindings = {}) {
  return seal ? SealText(*seal, name, text, bindings) : text;
}

// Describes a published file for the text that will be sealed over it. This overload has the bytes
// at hand; the next takes the size from disk and an MD5 already computed, which spares reading a
// large archive again.
FileBinding Binding(FileRole role, const std::string& name, std::string_view bytes) {
  FileBinding binding{role, LowerInfoText(name), bytes.size(), {}};
  ParseChecksumText(GetDataChecksum(bytes), &binding.md5);
  return binding;
}

// A file published in the root, by its MD5 text.
FileBinding Binding(FileRole role, const std::string& name, const fs::path& file,
                    const std::string& md5) {
  // The file must already be in the root, since its size is read here; callers therefore bind only
  // after MoveIn or CopyIn has succeeded.
  std::error_code ec;
  FileBinding binding{role, LowerInfoText(name), fs::file_size(file, ec), {}};
  ParseChecksumText(md5, &binding.md5);
  return binding;
}

// A composed information text sealed, and read back once more with its trailer.
bool WriteInfoText(const InfoText& info, const std::string& name, const std::string& text,
                   const std::vector<FileBinding>& bindings, const TextSeal* seal,
                   const Origin& origin, RootOutput& out, std::string* error) {
  // The read-back check runs on the sealed form, the very bytes that are written, so a trailer
  // that upset the parsing would stop the release here.
  const std::string sealed = Sealed(seal, name, text, bindings);
  if (!InfoTextReadsBack(info, sealed, error)) {
    *error = origin.text + ": " + name + ": " + *error;
    return false;
  }
  return out.Write(name, sealed, origin, error, true);
}

// --- the updater's own files ---------------------------------------------------

bool PublishPackage(const std::string& file, const std::string& expanded_name,
                    const std::string& server_name, FileRole role, const Origin& origin,
                    RootOutput& out, std::string* md5, std::vector<FileBinding>* bindings,
                    std::string* error) {
  std::string bytes;
  if (!ReadBytes(file, &bytes, error)) return false;
  if (bytes.size() > szdd::kMaxInputSize) {
    *error = file + ": too large to compress";
    return false;
  }
  // The expanded name only supplies the character handed to Compress; the file is published as
  // server_name. The MD5 and the binding both describe the packed bytes, not the original.
  std::string packed = szdd::Compress(bytes, szdd::CompressedNameFor(expanded_name).missing);
  *md5 = GetDataChecksum(packed);
  bindings->push_back(Binding(role, server_name, packed));
  return out.Write(server_name, packed, origin, error);
}

// Publishes the three packages and the configuration files, gathering their bindings on the way,
// then writes the information text that names them. facts.config_versions runs parallel to
// u.configs, so both must come from the same description.
bool PublishUpdater(const UpdaterFiles& u, const ReleaseFacts& facts, const TextSeal* seal,
                    RootOutput& out, std::string* error) {
  const std::string& version = facts.updater_version;
  const std::string& stub_version = facts.stub_version;
  std::string updater_md5, stub_md5, engine_package_md5, engine_md5, engine;
  std::vector<FileBinding> bindings;
  if (!PublishPackage(u.program, "vxupdate.new", kUpdaterPackage, FileRole::kUpdater, u.origin, out,
                      &updater_md5, &bindings, error) ||
      !PublishPackage(u.stub, kStubFile, StubPackageKey(), FileRole::kStub, u.origin, out,
                      &stub_md5, &bindings, error) ||
      !PublishPackage(u.engine, kEngineFile, EnginePackageKey(), FileRole::kEngine, u.origin, out,
                      &engine_package_md5, &bindings, error) ||
      !ReadBytes(u.engine, &engine, error)) {
    return false;
  }
  // The engine appears twice in the text, packed under EnginePackageKey and expanded under
  // EngineKey. This sum is that of the expanded file; the packed one came from PublishPackage.
  engine_md5 = GetDataChecksum(engine);
  // The expanded library too: the updater checks what the package expands to.
  bindings.push_back(Binding(FileRole::kEngine, EngineKey(), engine));

  InfoText info;
  info.lines = {{"latestautopatcherversion", version},    {"lateststubversion", stub_version},
                {kUpdaterPackage, updater_md5},           {StubPackageKey(), stub_md5},
                {EnginePackageKey(), engine_package_md5}, {EngineKey(), engine_md5}};
  for (size_t i = 0; i < u.configs.size(); ++i) {
    const ConfigFile& config = u.configs[i];
    const std::string& read = facts.config_versions[i];
    std::string contents;
    const std::string name = ConfigServerName(config.language, read);
    if (!ReadBytes(config.file, &contents, error) ||
        !out.Write(name, contents, config.origin, error)) {
      return false;
    }
    bindings.push_back(Binding(FileRole::kConfiguration, name, contents));
    info.lines.push_back({ConfigVersionKey(config.language), read});
    info.lines.push_back({ConfigMd5Key(config.language), GetDataChecksum(contents)});
  }
  std::string text;
  if (!ComposeInfoText(info, &text, error)) {
    *error = u.origin.text + ": " + *error;
    return false;
  }
  out.Log("updater " + version + ", stub " + stub_version + ", " +
          std::to_string(u.configs.size()) + " configuration file(s)");
  return WriteInfoText(info, UpdaterInfoFileName(), text, bindings, seal, u.origin, out, error);
}

// --- game patches ----------------------------------------------------------------

// A zip given as is, or a folder zipped into the work folder as `work_name`.
bool ZipSource(const std::string& source, const std::string& work_name, RootOutput& out,
               std::string* zip, std::string* error) {
  std::error_code ec;
  // A folder yields a new archive in the work folder; anything else is checked and used where it
  // lies. Callers that publish the result itself compare it with the work path to choose between
  // MoveIn and CopyIn.
  if (fs::is_directory(source, ec)) {
    std::vector<ZipMember> members;
    *zip = out.Work(work_name).string();
    return FolderMembers(source, &members, error) && WriteZip(*zip, members, error);
  }
  // A damaged archive would only fail on the player's machine.
  if (!CheckZip(source, error)) return false;
  *zip = source;
  return true;
}

struct Step {
  const GameVersion* from;
  const GameVersion* to;
  std::string from_version, to_version;
};

// Builds the engine patch from the two trees, packs it with the step's other files into one
// archive, and publishes that with its checksum text. Intermediate files lie in the work folder
// until then.
bool PublishStep(const GameLine& line, const Step& step, int level, const ReleaseOptions& release,
                 const TextSeal* seal, RootOutput& out, std::string* error) {
  const auto started = std::chrono::steady_clock::now();
  const std::string from = RemoveDots(step.from_version), to = RemoveDots(step.to_version);
  const std::string archive = PatchArchiveFileName(line.edition, line.language, from, to);
  // Drops the four characters of the archive's extension, leaving the stem that the .rtp file and
  // the 2dasource work archive share.
  const std::string base = archive.substr(0, archive.size() - 4);
  const Origin& origin = step.to->origin;
  if (CompareReleaseLine(from, to) != 0) {
    out.Log("warning: " + archive + " crosses release lines; the updater downloads it unchecked");
  }

  // The engine's patch file.
  const fs::path rtp = out.Work(base + ".rtp");
  vxpatch::BuildOptions options;
  options.threads = release.threads;
  options.level = level;
  const std::string item = base + ".rtp";
  if (release.progress) {
    options.progress = [&](const vxpatch::BuildProgress& p) {
      release.progress(ReleaseProgress{item, p.phase, p.done, p.total});
    };
  }
  vxpatch::BuildStats stats;
  std::string build_error;
  if (!vxpatch::BuildPatch(step.from->tree, step.to->tree, rtp.string(), options, &stats,
                           &build_error)) {
    *error =
        origin.text + ": the patch from " + step.from_version + " cannot be built: " + build_error;
    return false;
  }

  // Everything lands flat in the game folder ("-j"); the names were checked
  // before anything was built.
  std::vector<ZipMember> members = {{base + ".rtp", rtp.string()}};
  Problems problems;
  for (const ArchiveFile& file : PatchArchiveFiles(*step.to, base + ".rtp", &problems)) {
    members.push_back(file.member);
  }
  if (!problems.empty()) {
    *error = problems.Text();
    return false;
  }
  if (!step.to->two_da_sources.empty()) {
    std::string zip;
    if (!ZipSource(step.to->two_da_sources, base + ".2dasource.zip", out, &zip, error)) {
      return false;
    }
    members.push_back({"2dasource.zip", zip});
  }

  const fs::path zip = out.Work(archive);
  std::string md5;
  if (!WriteZip(zip.string(), members, error)) return false;
  std::error_code ec;
  // Measured while the archive is still in the work folder, since MoveIn takes it away below.
  const uintmax_t archive_size = fs::file_size(zip, ec);
  const std::string checksum_name = ChecksumFileName(archive);
  // The order of the operands matters: MoveIn fills md5 and puts the archive in the root, and the
  // checksum text needs both. `||` evaluates the second only after the first has succeeded.
  if (!out.MoveIn(archive, zip, origin, error, &md5) ||
      !out.Write(checksum_name,
                 Sealed(seal, checksum_name, md5,
                        {Binding(FileRole::kPatchArchive, archive, out.root() / archive, md5)}),
                 origin, error)) {
    return false;
  }
  // The .rtp is inside the archive by now; removing it keeps the work folder from growing with
  // each step, and a failed removal is ignored.
  fs::remove(rtp, ec);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  out.Log("patch " + archive + ": " + std::to_string(stats.changed) + " changed, " +
          std::to_string(stats.added) + " added, " + std::to_string(stats.deleted) +
          " deleted, engine patch " + std::to_string(stats.patch_size) + " bytes, archive " +
          std::to_string(archive_size) + " bytes, " + tools::DurationText(took.count()));
  return true;
}

// Publishes the patches from each version to the next and the text that links them. Versions 1.0,
// 1.1 and 1.2 give two patches and the lines version1.0 = 1.1 and version1.1 = 1.2. `versions`
// must be non-empty and parallel to line.versions; a single version gives no patch.
bool PublishGame(const ReleaseDescription& d, const GameLine& line,
                 const std::vector<std::string>& versions, const ReleaseOptions& options,
                 const TextSeal* seal, RootOutput& out, std::string* error) {
  InfoText info;
  for (size_t i = 0; i + 1 < versions.size(); ++i) {
    Step step{&line.versions[i], &line.versions[i + 1], versions[i], versions[i + 1]};
    if (!PublishStep(line, step, d.patch_level, options, seal, out, error)) return false;
    info.lines.push_back({"version" + versions[i], versions[i + 1]});
  }
  // The newest version has no successor, so its key goes into the absent list instead of getting a
  // line.
  info.absent.push_back("version" + versions.back());
  info.list_key = "site";
  // A game's own sites replace the general list; they are not added to it.
  info.list_values = line.sites.empty() ? d.sites : line.sites;
  std::string text;
  if (!ComposeInfoText(info, &text, error)) {
    *error = line.origin.text + ": " + *error;
    return false;
  }
  return WriteInfoText(info, GameInfoFileName(line.edition, line.language), text, {}, seal,
                       line.origin, out, error);
}

bool PublishLookup(const std::map<std::string, LookupRow>& rows, const TextSeal* seal,
                   RootOutput& out, std::string* error) {
  InfoText info;
  for (const auto& [files, row] : rows) info.lines.push_back({files, row.release});
  std::string text;
  if (!ComposeInfoText(info, &text, error)) {
    *error = "version lookup table: " + *error;
    return false;
  }
  out.Log("version lookup table: " + std::to_string(rows.size()) + " installation(s)");
  return WriteInfoText(info, VersionLookupFileName(), text, {}, seal,
                       Origin::Named("the version lookup table"), out, error);
}

// --- talk tables and optional content ---------------------------------------------

bool PublishTalkTable(const TalkTable& talk, const TextSeal* seal, RootOutput& out,
                      std::string* error) {
  const std::string name = TalkTableArchiveName(talk.language);
  std::string zip, md5;
  if (!ZipSource(talk.source, name, out, &zip, error)) return false;
  // An archive made in the work folder can be moved into the root; one named by the description is
  // copied, so that the source stays where it is. Both ways fill md5, which the checksum text
  // needs.
  bool made = zip == out.Work(name).string();
  if (!(made ? out.MoveIn(name, zip, talk.origin, error, &md5)
             : out.CopyIn(name, zip, talk.origin, error, &md5))) {
    return false;
  }
  const std::string checksum_name = TalkTableChecksumName(talk.language);
  return out.Write(checksum_name,
                   Sealed(seal, checksum_name, md5,
                          {Binding(FileRole::kTalkTable, name, out.root() / name, md5)}),
                   talk.origin, error);
}

bool PublishCatalogue(const Catalogue& catalogue, const TextSeal* seal, RootOutput& out,
                      std::string* error) {
  // Six sections grow side by side, with one line per package in each. Their order must match that
  // of `values` below, as the index alone pairs a heading with its value.
  std::string sections[6] = {"[Key Files]\n", "[MD5]\n",  "[Package Name]\n",
                             "[URL]\n",       "[Size]\n", "[Time]\n"};
  for (size_t i = 0; i < catalogue.packages.size(); ++i) {
    const Package& p = catalogue.packages[i];
    const std::string base = PackageBaseName(p.key_file);
    std::string zip;
    if (!ZipSource(p.source, base + ".zip", out, &zip, error)) return false;
    const std::string key_path = KeyFileFolder(p.key_file) + p.key_file;
    std::string key_contents, md5;
    // Reading the key file proves that it lies where the updater looks, and its contents give the
    // sum listed under [MD5]; the sum of the whole archive goes into the separate .txt.
    if (!ReadZipMember(zip, key_path, &key_contents, error)) {
      *error = p.origin.text + ".source: the package holds no " + key_path +
               ", where the updater looks for its key file";
      return false;
    }
    std::error_code ec;
    uint64_t size = fs::file_size(zip, ec);
    bool made = zip == out.Work(base + ".zip").string();
    if (!(made ? out.MoveIn(base + ".zip", zip, p.origin, error, &md5)
               : out.CopyIn(base + ".zip", zip, p.origin, error, &md5))) {
      return false;
    }
    const std::string zip_name = base + ".zip";
    if (!out.Write(
            base + ".txt",
            Sealed(seal, base + ".txt", md5,
                   {Binding(FileRole::kOptionalPackage, zip_name, out.root() / zip_name, md5)}),
            p.origin, error)) {
      return false;
    }

    // Numbering starts at 1 and is shared by the six sections, so the second package is "file2="
    // in each of them. Size and time are computed only where the description leaves them empty.
    const std::string key = "file" + std::to_string(i + 1) + "=";
    const std::string values[6] = {p.key_file,
                                   GetDataChecksum(key_contents),
                                   p.name,
                                   p.url,
                                   p.size.empty() ? SizeText(size) : p.size,
                                   p.time.empty() ? ModemTimeText(size) : p.time};
    for (int s = 0; s < 6; ++s) sections[s] += key + values[s] + "\n";
  }
  std::string text;
  for (const std::string& section : sections) text += section;
  out.Log("optional content " + catalogue.edition + " " + catalogue.language + ": " +
          std::to_string(catalogue.packages.size()) + " package(s)");
  const std::string name = OptionalContentFileName(catalogue.edition, catalogue.language);
  return out.Write(name, Sealed(seal, name, text), catalogue.origin, error, true);
}

// Runs the parts in a fixed order and stops at the first failure. facts.game_versions is indexed
// like d.games, so facts from another description would pair games with the wrong versions.
bool PublishAll(const ReleaseDescription& d, const ReleaseFacts& facts,
                const ReleaseOptions& options, const TextSeal* seal, RootOutput& out,
                std::string* error) {
  for (const std::string& warning : facts.warnings) out.Log(warning);
  if (!PublishUpdater(d.updater, facts, seal, out, error)) return false;
  for (size_t i = 0; i < d.games.size(); ++i) {
    if (!PublishGame(d, d.games[i], facts.game_versions[i], options, seal, out, error)) {
      return false;
    }
  }
  if (!PublishLookup(facts.lookup, seal, out, error)) return false;
  for (const TalkTable& talk : d.talk_tables) {
    if (!PublishTalkTable(talk, seal, out, error)) return false;
  }
  for (const Catalogue& catalogue : d.catalogues) {
    if (!PublishCatalogue(catalogue, seal, out, error)) return false;
  }
  return true;
}

int64_t ReleaseTime(const ReleaseOptions& options) {
  // An explicit time wins, then SOURCE_DATE_EPOCH, the convention for reproducible builds, then
  // the clock. The variable counts only when it is wholly a non-negative decimal number: "17x" or
  // an empty value falls through to the clock.
  if (options.now) return *options.now;
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    const long long value = std::strtoll(epoch, &end, 10);
    if (*epoch != '\0' && *end == '\0' && value >= 0) return value;
  }
  return static_cast<int64_t>(std::time(nullptr));
}

// The release number of the root at `output`, read from its updater
// information; 0 when it has none (no root, or an unsigned one).
uint64_t ServedRelease(const std::string& output) {
  std::string text;
  if (!platform::ReadWholeFile((fs::path(output) / UpdaterInfoFileName()).string(), &text)) {
    return 0;
  }
  std::string_view covered;
  SignedTextTrailer trailer;
  std::string problem;
  return ReadSignedText(text, &covered, &trailer, &problem) ? trailer.release : 0;
}

}  // namespace

bool BuildRelease(const ReleaseDescription& description, const ReleaseFacts& facts,
                  const std::string& output, const ReleaseOptions& options, std::string* error) {
  // Whatever a library throws (memory, the file system) ends here as a failure;
  // the building folder of a release that failed that way stays behind until
  // the next release clears it.
  try {
    std::optional<TextSeal> seal;
    if (!description.signing_key.empty()) {
      const int64_t now = ReleaseTime(options);
      // Without a number of its own, a release is numbered by its time in seconds, so a later one
      // normally gets a higher number.
      const uint64_t number =
          description.release ? description.release : static_cast<uint64_t>(now);
      const uint64_t served = ServedRelease(output);
      // Equal numbers pass, which lets the same release be built again; a lower one, such as 5
      // over a root holding 7, is refused before anything is written.
      if (number < served) {
        *error = output + ": release " + std::to_string(number) + " is older than release " +
                 std::to_string(served) +
                 " that the root holds; players who have that one would refuse every text of "
                 "this one\n";
        return false;
      }
      seal.emplace();
      // The expiry is the release time plus whole days: 30 days add 30 * 86400 = 2592000 seconds,
      // multiplied in 64 bits so that a long validity does not overflow an int.
      if (!LoadTextSeal(description.signing_key, number,
                        now + int64_t{description.valid_days} * 86400, &*seal, error)) {
        *error += "\n";
        return false;
      }
      if (options.log) {
        options.log("release " + std::to_string(number) + ", information valid until " +
                    ShownExpiry(seal->expires));
      }
    }
    const TextSeal* sealing = seal ? &*seal : nullptr;
    // The callback fills the root. SignRoot comes last so that it runs when the published files
    // are in place, and && skips it after a failure.
    const bool written = WriteServerRoot(
        output,
        [&](RootOutput& out, std::string* fill_error) {
          return PublishAll(description, facts, options, sealing, out, fill_error) &&
                 (description.signing_key.empty() ||
                  SignRoot(out, description.signing_key, fill_error));
        },
        options.log, options.between_steps, error);
    if (seal) ForgetTextSeal(&*seal);
    return written;
  } catch (const std::exception& e) {
    *error = output + ": " + e.what() + "\n";
    return false;
  }
}

// Checks the description first and reports the collected problems together, so nothing is built
// when there is one. The facts gathered feed the other overload, which does not repeat this check
// and relies on them matching the description.
bool BuildRelease(const ReleaseDescription& description, const std::string& output,
                  const ReleaseOptions& options, std::string* error) {
  ReleaseFacts facts;
  Problems problems;
  CheckReleaseFiles(description, &facts, &problems);
  if (!problems.empty()) {
    *error = problems.Text();
    return false;
  }
  return BuildRelease(description, facts, output, options, error);
}

}  // namespace vx::publish
