/*
 * Decides whether a fetched update text may be used, and hands it on only then. Each public
 * function ends up in Check, which tests signature, release and expiry in that order;
 * CheckChecksumText goes on to compare the trailer's bindings with the file asked for. The checks
 * and HTTP functions return an empty string for success, while RunSignedVersionQuery returns one
 * for no usable answer. The highest release in the registry outlives the call and limits later
 * ones.
 */
#include "metadata/signed_texts.h"

#include <cstdlib>

#include "diagnostics/log.h"
#include "metadata/published_files.h"
#include "network/http.h"
#include "network/signed_files.h"
#include "platform/signature.h"
#include "platform/system.h"
#include "platform/text.h"
#include "records/checksum_text.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "records/settings.h"
#include "records/signature_text.h"

namespace vx {
namespace {

std::string Refusal(std::string_view published, std::string_view why) {
  return "The update information " + std::string(published) + " is refused: " + std::string(why) +
         ".";
}

uint64_t HighestAcceptedRelease() {
  std::string text;
  if (!ReadRegistryText(g_install.UpdaterSettingsKey, kHighestReleaseValue, &text)) return 0;
  text = std::string(TrimWhiteSpace(text));
  // Eighteen digits stay below 2^64, so strtoull cannot overflow. Text that is not such a number
  // reads as 0, as if no release had been accepted.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::strtoull(text.c_str(), nullptr, 10);
}

bool SignatureHolds(std::string_view published, std::string_view covered,
                    const platform::Ed25519Signature& signature,
                    const platform::Ed25519PublicKey& key) {
  auto check = platform::Signatures().NewCheck();
  if (!check) return false;
  // The name's prefix goes in ahead of the text, so a signature made for one published name does
  // not verify under another.
  const std::string prefix = SignedTextPrefix(published);
  check->Update(prefix.data(), prefix.size());
  check->Update(covered.data(), covered.size());
  return check->Verify(signature, key);
}

// The check itself; `trailer` receives what the text's trailer says.
std::string Check(std::string_view published, std::string_view text, bool* keyed,
                  SignedTextTrailer* trailer) {
  const std::string key_text = GetSetting(Setting::kPublisherKey);
  *keyed = !key_text.empty();
  if (!*keyed) {
    NoteNothingChecked();
    return "";
  }
  platform::Ed25519PublicKey key;
  if (!ParsePublicKeyText(key_text, &key)) {
    // A key that was meant to be set but cannot be read must not turn the checks off.
    return Refusal(published, "the publisher key setting is not 64 hexadecimal digits");
  }
  std::string_view covered;
  std::string problem;
  if (!ReadSignedText(text, &covered, trailer, &problem)) return Refusal(published, problem);
  if (!SignatureHolds(published, covered, trailer->signature, key)) {
    return Refusal(published, "its signature does not hold");
  }
  const uint64_t highest = HighestAcceptedRelease();
  // An equal release passes, so the same text can be read again: with 12 stored, 11 is refused
  // while 12 and 13 go on.
  if (trailer->release < highest) {
    return Refusal(published, "it is of release " + std::to_string(trailer->release) +
                                  ", older than release " + std::to_string(highest) +
                                  ", which this updater accepted before");
  }
  // The expiry second itself is too late: a text expiring at 1000 passes at 999 and is refused at
  // 1000.
  if (platform::Sys().UnixTimeSeconds() >= trailer->expires) {
    return Refusal(published, "it expired on " + ShownExpiry(trailer->expires));
  }
  // Raised only after signature, release and expiry have passed; done earlier, an expired text
  // could raise the mark and shut out usable older ones.
  if (trailer->release > highest) {
    WriteRegistryText(g_install.UpdaterSettingsKey, kHighestReleaseValue,
                      std::to_string(trailer->release));
  }
  AcceptFileBindings(trailer->bindings);
  WriteLog("Signature verified: ", published, true, kWhite);
  return "";
}

}  // namespace

std::string CheckSignedText(std::string_view published, std::string_view text) {
  bool keyed = false;
  SignedTextTrailer trailer;
  return Check(published, text, &keyed, &trailer);
}

std::string CheckChecksumText(std::string_view published, std::string_view text,
                              std::string_view file, FileRole role) {
  bool keyed = false;
  SignedTextTrailer trailer;
  std::string refusal = Check(published, text, &keyed, &trailer);
  // Without a key Check returns before filling the trailer, so the search below would find no
  // binding and refuse the file.
  if (!refusal.empty() || !keyed) return refusal;
  platform::Md5Digest stated;
  const bool has_checksum = ParseChecksumText(ChecksumTextValue(text), &stated);
  for (const FileBinding& binding : trailer.bindings) {
    if (!EqualsNoCase(binding.name, file)) continue;
    // The first binding with the file's name decides; a wrong role leaves the loop for the refusal
    // at the end.
    if (binding.role != role) break;
    if (!has_checksum || binding.md5 != stated) {
      return Refusal(published,
                     "its checksum is not the one it binds " + std::string(file) + " to");
    }
    return "";
  }
  return Refusal(published, "it does not name " + std::string(file) + " as " +
                                std::string(FileRoleName(role)));
}

std::string HttpGetSignedText(std::string_view server, std::string_view name,
                              std::string* contents) {
  std::string text;
  std::string error = HttpGetFileContents(server, name, &text);
  if (error.empty()) error = CheckSignedText(name, text);
  // Appended, not assigned, so whatever the caller's string already held stays in front.
  if (error.empty()) *contents += text;
  return error;
}

std::string HttpGetChecksumText(std::string_view server, std::string_view name,
                                std::string_view file, FileRole role, std::string* contents,
                                bool* refused) {
  std::string text;
  std::string error = HttpGetFileContents(server, name, &text);
  // Cleared before a fetch error returns, so a flag reused from an earlier call is fresh.
  // HttpGetLatestGameInfo tries to restore the version record only when this stays false.
  if (refused) *refused = false;
  if (!error.empty()) return error;
  error = CheckChecksumText(name, text, file, role);
  if (!error.empty()) {
    if (refused) *refused = true;
    return error;
  }
  *contents += text;
  return "";
}

std::string RunSignedVersionQuery(VersionQuerySelector selector, std::string_view key) {
  std::string text = RunVersionQuery(selector, key);
  if (text.empty()) return text;
  // Checked under the information file's name, so one signed text serves both routes: the answer
  // for "pc_autopatch" is checked as "vxm2_pc_autopatch.txt".
  const std::string refusal = CheckSignedText(InfoFileNameForKey(key), text);
  if (refusal.empty()) return text;
  WriteLog(refusal, "", true, kRed);
  return "";
}

}  // namespace vx
