/*
 * Composes published file names and version server keys from an edition, a language, versions or
 * an installed file's name. It is pure text work without shared state: small helpers add the
 * product prefix, cut characters off the end or lower the case. Case needs care, since information
 * file names are lowered while game keys, optional content keys and patch archive names keep the
 * case they are given.
 */
#include "metadata/published_files.h"

#include "metadata/info_text.h"
#include "metadata/versions.h"

namespace vx {
namespace {

std::string Prefixed(std::string_view rest) {
  return std::string(kProductPrefix) + "_" + std::string(rest);
}

// A text shorter than `count` gives an empty result; without the size test the unsigned
// subtraction would wrap and substr would return the whole text.
std::string DropLast(std::string_view text, size_t count) {
  return std::string(text.substr(0, text.size() >= count ? text.size() - count : 0));
}

}  // namespace

std::string InfoFileNameForKey(std::string_view key) {
  return LowerInfoText(Prefixed(key) + ".txt");
}

std::string UpdaterInfoFileName() { return InfoFileNameForKey(kUpdaterInfoKey); }

std::string VersionLookupFileName() { return InfoFileNameForKey(kVersionLookupKey); }

std::string GameInfoKey(std::string_view edition, std::string_view language) {
  return std::string(edition) + "_" + std::string(language);
}

std::string GameInfoFileName(std::string_view edition, std::string_view language) {
  return InfoFileNameForKey(GameInfoKey(edition, language));
}

// Edition "X", language "english", from "103" and to "104" give
// "vxm2_X_english_from103_to104.zip".
std::string PatchArchiveFileName(std::string_view edition, std::string_view language,
                                 std::string_view from, std::string_view to) {
  return Prefixed(GameInfoKey(edition, language)) + "_from" + std::string(from) + "_to" +
         std::string(to) + ".zip";
}

std::string ChecksumFileName(std::string_view archive) { return DropLast(archive, 4) + ".txt"; }

std::string CompressedServerName(std::string_view installed) {
  return DropLast(installed, 1) + "_";
}

std::string StubPackageKey() { return CompressedServerName(kStubFile); }

// The installed name has a capital letter, and information texts are lowered before they are
// searched, so an unlowered key would never match. The stub's name is in lower case already and
// needs no such step.
std::string EnginePackageKey() { return LowerInfoText(CompressedServerName(kEngineFile)); }

std::string EngineKey() { return LowerInfoText(kEngineFile); }

std::string ConfigVersionKey(std::string_view language) {
  return LowerInfoText("latest" + std::string(language) + "configversion");
}

std::string ConfigMd5Key(std::string_view language) {
  return LowerInfoText("latest" + std::string(language) + "configmd5");
}

// Language "english" and version "1.03" give "vxm2_pc_english_config103.txt".
std::string ConfigServerName(std::string_view language, std::string_view version) {
  return LowerInfoText(Prefixed("pc_" + std::string(language) + "_config" + RemoveDots(version)) +
                       ".txt");
}

std::string OptionalContentKey(std::string_view edition, std::string_view language) {
  return GameInfoKey(edition, language) + "_optional_content";
}

std::string OptionalContentFileName(std::string_view edition, std::string_view language) {
  return InfoFileNameForKey(OptionalContentKey(edition, language));
}

std::string PackageBaseName(std::string_view key_file) { return DropLast(key_file, 4); }

// The result views a string literal in the static table, so it stays valid after `key_file` is
// gone.
std::string_view KeyFileFolderName(std::string_view key_file) {
  static constexpr struct {
    std::string_view extension;
    std::string_view folder;
  } kFolders[] = {{"mod", "modules"}, {"hak", "hak"},        {"bmu", "music"}, {"erf", "erf"},
                  {"bik", "movies"},  {"bic", "localvault"}, {"txt", "docs"},  {"htm", "docs"}};
  // The last three characters are taken without looking for a dot, and a shorter name is used
  // whole.
  const std::string extension =
      LowerInfoText(key_file.substr(key_file.size() >= 3 ? key_file.size() - 3 : 0));
  for (const auto& entry : kFolders) {
    if (extension == entry.extension) return entry.folder;
  }
  return {};
}

std::string TalkTableArchiveName(std::string_view language) {
  return LowerInfoText(std::string(language) + "_dialog.zip");
}

std::string TalkTableChecksumName(std::string_view language) {
  return LowerInfoText(std::string(language) + "_dialog.md5");
}

}  // namespace vx
