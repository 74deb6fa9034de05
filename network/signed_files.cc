/*
 * Decides whether a download may start and whether the finished file may be kept, going by the
 * publisher key setting. Accepted bindings are held in one list behind a lock; ExpectSignedFile
 * looks a name up there before the transfer, and DownloadSignatureHolds fetches and checks the
 * signature after it. StartSignedSession empties the list, so bindings have to be accepted again
 * afterwards before a keyed download can pass. With an empty key both steps let the file through.
 */
#include "network/signed_files.h"

#include <atomic>
#include <mutex>
#include <string>

#include "diagnostics/log.h"
#include "network/ftp.h"
#include "platform/files.h"
#include "platform/text.h"
#include "records/checksum_text.h"
#include "records/session_flags.h"
#include "records/settings.h"
#include "records/signature_text.h"

namespace vx {
namespace {

// A signature file is one line of 128 digits; anything much longer is not one.
constexpr size_t kMaxSignatureFile = 512;
constexpr size_t kBlock = 1 << 16;

std::atomic<bool> g_unchecked_notice_shown{false};

// The bindings accepted in this session. Written and read by the worker
// thread; the lock keeps a test's reset from racing a late reader.
std::mutex g_bindings_mutex;
std::vector<FileBinding> g_bindings;

// Reads up to 513 bytes, one more than allowed, so that an overlong file shows itself: 512 bytes
// still go to the parser, 513 are rejected. The loop is needed because one Read may return less
// than was asked for. A read error ends it as the end of the file does, and what was read so far
// must still parse.
bool ReadSignatureFile(std::string_view path, platform::Ed25519Signature* signature) {
  auto file = platform::Files().Open(path, platform::OpenMode::kRead);
  if (!file) return false;
  std::string text(kMaxSignatureFile + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    int64_t n = file->Read(text.data() + got, text.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return got <= kMaxSignatureFile && ParseSignatureText(text, signature);
}

// The attributes are reset first because a read-only file could otherwise resist deletion. After a
// cancel the file still goes, but no red line is written. The result is false so that callers can
// return it directly.
bool Refuse(std::string_view text, std::string_view remote, std::string_view local) {
  platform::Files().SetAttributesNormal(local);
  platform::Files().DeleteFile(local);
  if (!g_session.AbortRequested) WriteLog(text, remote, false, kRed);
  return false;
}

}  // namespace

bool SignaturesRequired() { return !GetSetting(Setting::kPublisherKey).empty(); }

void NoteNothingChecked() {
  // The exchange sets the flag and returns its old value in one step, so only the first caller
  // writes the line.
  if (!g_unchecked_notice_shown.exchange(true)) {
    WriteLog("No publisher key is set, so no download's signature was checked.", "", true, kWhite);
  }
}

void StartSignedSession(bool continued) {
  g_unchecked_notice_shown = continued;
  std::lock_guard<std::mutex> lock(g_bindings_mutex);
  g_bindings.clear();
}

void AcceptFileBindings(const std::vector<FileBinding>& bindings) {
  std::lock_guard<std::mutex> lock(g_bindings_mutex);
  for (const FileBinding& binding : bindings) {
    // Dropping the held entry before adding keeps at most one binding per name, whatever its case.
    // This also settles duplicates within one list: the last one wins.
    std::erase_if(g_bindings,
                  [&](const FileBinding& held) { return EqualsNoCase(held.name, binding.name); });
    g_bindings.push_back(binding);
  }
}

// Returns a copy, so the caller can go on using it after the lock is released and the list
// changes.
std::optional<FileBinding> FindFileBinding(std::string_view name) {
  std::lock_guard<std::mutex> lock(g_bindings_mutex);
  for (const FileBinding& held : g_bindings) {
    if (EqualsNoCase(held.name, name)) return held;
  }
  return std::nullopt;
}

// On each refusal *md5 stays as the caller gave it and *size is 0; both take the binding's values
// only after all checks have passed.
bool ExpectSignedFile(std::string_view remote, FileRole role, std::string* md5, uint64_t* size) {
  *size = 0;
  const std::string key_text = GetSetting(Setting::kPublisherKey);
  if (key_text.empty()) return true;
  platform::Ed25519PublicKey key;
  if (!ParsePublicKeyText(key_text, &key)) {
    WriteLog(
        "The publisher key setting is not 64 hexadecimal digits, so no download can be "
        "trusted: ",
        remote, false, kRed);
    return false;
  }
  const std::optional<FileBinding> binding = FindFileBinding(remote);
  // A name bound in another role is refused just like an unbound one, so a file cannot be passed
  // off as a different kind.
  if (!binding || binding->role != role) {
    WriteLog("The signed update information does not name " + std::string(remote) + " as " +
                 std::string(FileRoleName(role)) + "; it is not downloaded.",
             "", false, kRed);
    return false;
  }
  platform::Md5Digest given;
  // A text that does not parse as a checksum, such as an empty one, makes no demand here and is
  // simply replaced by the binding's checksum.
  if (ParseChecksumText(*md5, &given) && given != binding->md5) {
    WriteLog("The signed update information gives " + std::string(remote) +
                 " another checksum; it is not downloaded.",
             "", false, kRed);
    return false;
  }
  *md5 = ChecksumText(binding->md5, false);
  *size = binding->size;
  return true;
}

// The signed message is the prefix made from the published name, followed by the file's bytes. The
// prefix must therefore go in first, and the same contents fetched under another name do not
// verify. The file is fed in blocks of 65536 bytes, so its size does not matter for memory.
bool FileSignatureHolds(std::string_view path, std::string_view published,
                        const platform::Ed25519Signature& signature,
                        const platform::Ed25519PublicKey& key) {
  auto file = platform::Files().Open(path, platform::OpenMode::kRead);
  auto check = platform::Signatures().NewCheck();
  if (!file || !check) return false;
  const std::string prefix = SignedNamePrefix(published);
  check->Update(prefix.data(), prefix.size());
  std::string block(kBlock, '\0');
  for (;;) {
    int64_t n = file->Read(block.data(), block.size());
    // A read error must not pass for the end of the file, or the verdict would rest on only part
    // of the contents.
    if (n < 0) return false;
    if (n == 0) break;
    check->Update(block.data(), static_cast<size_t>(n));
  }
  return check->Verify(signature, key);
}

bool DownloadSignatureHolds(std::string_view site, std::string_view remote,
                            std::string_view local) {
  const std::string key_text = GetSetting(Setting::kPublisherKey);
  if (key_text.empty()) {
    NoteNothingChecked();
    return true;
  }
  platform::Ed25519PublicKey key;
  if (!ParsePublicKeyText(key_text, &key)) {
    // A key that was meant to be set but cannot be read must not turn the checks off.
    return Refuse(
        "The publisher key setting is not 64 hexadecimal digits, so no download can be "
        "trusted: ",
        remote, local);
  }

  const std::string signature_local = SignatureFileName(local);
  const int fetched = DownloadFromServer(site, SignatureFileName(remote), signature_local, "");
  platform::Ed25519Signature signature;
  // The signature file is read only after a download result of 1; otherwise `signature` stays
  // unfilled and must not be used.
  const bool readable = fetched == 1 && ReadSignatureFile(signature_local, &signature);
  // Removed before the verdict, so that neither the refusals nor the success below leave the
  // signature's download behind.
  platform::Files().SetAttributesNormal(signature_local);
  platform::Files().DeleteFile(signature_local);
  if (!readable) return Refuse("No signature was found for the downloaded file: ", remote, local);
  if (!FileSignatureHolds(local, remote, signature, key)) {
    return Refuse("The signature of the downloaded file does not hold: ", remote, local);
  }
  WriteLog("Signature verified: ", remote, true, kWhite);
  return true;
}

}  // namespace vx
