/*
 * Makes Ed25519 key pairs, reads secret key files, and signs files and texts with libsodium's
 * multi-part calls. Each signature covers a prefix derived from the published name, followed by
 * the contents. SignRoot loads the key once, signs the files of a root being built and publishes
 * the signatures through RootOutput. For texts signed inline, LoadTextSeal fills a seal, SealText
 * appends the trailer and has TextSignatureLine sign the result, and ForgetTextSeal wipes the key
 * when the caller is done.
 */
#include "tools/publish/signing.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "records/signature_text.h"

namespace vx::publish {
namespace fs = std::filesystem;

namespace {

// SignFile reads in pieces of 65536 bytes, so its memory use does not grow with the file.
constexpr size_t kBlock = 1 << 16;

bool Init(std::string* error) {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) {
    *error = "the signature library cannot be started";
    return false;
  }
  return true;
}

// Creates `path` (which must not exist) with `mode`, writes `text` and syncs it.
bool WriteNewFile(const std::string& path, const std::string& text, mode_t mode,
                  std::string* error) {
  // O_EXCL makes the open fail if anything has the name, a link included, so an existing key is
  // not overwritten even if it appeared after the caller's own check.
  platform::posix::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd.valid()) {
    *error = path + ": " + std::strerror(errno) + (errno == EEXIST ? " (not overwritten)" : "");
    return false;
  }
  // The mode given to open is cut down by the umask (0644 becomes 0600 under 077), so fchmod sets
  // it exactly. A short write counts as a failure.
  bool ok = fchmod(fd.get(), mode) == 0 &&
            write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            fsync(fd.get()) == 0;
  // Close stands first so that it runs even when an earlier step failed; its own failure counts
  // too.
  ok = fd.Close() && ok;
  if (!ok) {
    *error = path + ": cannot be written";
    unlink(path.c_str());
  }
  return ok;
}

// Accepts 128 digits, with line ends and spaces after them but not before. On false the key may be
// half filled, because the first half is stored before the second is checked.
bool ParseSecretKey(std::string_view text, SecretKey* key) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  if (text.size() != 2 * key->size()) return false;
  // The public key checker takes exactly 64 digits; the secret key is two such halves.
  platform::Ed25519PublicKey half;
  // Part 0 takes digits 0 to 63 into bytes 0 to 31, part 1 digits 64 to 127 into bytes 32 to 63.
  for (size_t part = 0; part < 2; ++part) {
    if (!ParsePublicKeyText(text.substr(part * 64, 64), &half)) return false;
    std::copy(half.begin(), half.end(), key->begin() + part * 32);
  }
  return true;
}

}  // namespace

bool GenerateKeyPair(const std::string& secret_path, const std::string& public_path,
                     std::string* public_text, std::string* error) {
  if (!Init(error)) return false;
  std::error_code ec;
  // Both paths are checked before a key is made, so an existing public key file is noticed before
  // the secret one is written. A dangling link counts as existing.
  for (const std::string& path : {secret_path, public_path}) {
    if (fs::exists(fs::symlink_status(path, ec))) {
      *error = path + ": exists (not overwritten)";
      return false;
    }
  }
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string secret = HexText(sk, sizeof sk) + "\n";
  sodium_memzero(sk, sizeof sk);
  *public_text = HexText(pk, sizeof pk);
  bool ok = WriteNewFile(secret_path, secret, 0600, error);
  // Wiped before the result is looked at, so it happens on success and failure alike.
  sodium_memzero(secret.data(), secret.size());
  if (!ok) return false;
  if (!WriteNewFile(public_path, *public_text + "\n", 0644, error)) {
    // A secret key without its public file would block the next attempt, which refuses existing
    // files, so it is taken back.
    unlink(secret_path.c_str());
    return false;
  }
  return true;
}

namespace {

// What is wrong with a secret key file, or empty with *key read.
std::string ReadSecretKey(const std::string& path, SecretKey* key) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  // A single permission bit for group or others is enough to refuse: 0640 fails, 0600 and 0400
  // pass.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    return "others than its owner may use this secret key file (chmod 600 it)";
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string contents = text.str();
  bool ok = in && ParseSecretKey(contents, key);
  sodium_memzero(contents.data(), contents.size());
  return ok ? "" : "not a secret key file (128 hexadecimal digits)";
}

}  // namespace

bool LoadSecretKey(const std::string& path, SecretKey* key, std::string* error) {
  const std::string problem = ReadSecretKey(path, key);
  if (!problem.empty()) *error = path + ": " + problem;
  return problem.empty();
}

// Uses the same reader as LoadSecretKey, so the two cannot disagree; the key read on the way is
// wiped, as only the verdict is wanted.
std::string SecretKeyFileProblem(const std::string& path) {
  SecretKey key;
  const std::string problem = ReadSecretKey(path, &key);
  sodium_memzero(key.data(), key.size());
  return problem;
}

// `path` is only where the bytes are read from; the name that enters the signature is `published`,
// so a file can be signed from another location.
bool SignFile(const std::string& path, std::string_view published, const SecretKey& key,
              std::string* signature_text, std::string* error) {
  if (!Init(error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  crypto_sign_state state;
  crypto_sign_init(&state);
  const std::string prefix = SignedNamePrefix(published);
  crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
  std::vector<char> block(kBlock);
  // The last read usually comes up short and turns the stream false, but gcount still tells how
  // much arrived. A file of 70000 bytes gives one block of 65536 and one of 4464.
  while (in.read(block.data(), block.size()) || in.gcount() > 0) {
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(block.data()),
                       static_cast<unsigned long long>(in.gcount()));
  }
  // Reaching the end of the file also stops the loop, so only bad() marks a read error; without
  // this test a signature over part of the file would be returned.
  if (in.bad()) {
    *error = path + ": cannot be read";
    return false;
  }
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_final_create(&state, signature, nullptr, key.data());
  *signature_text = HexText(signature, sizeof signature) + "\n";
  return true;
}

bool LoadTextSeal(const std::string& secret_key_file, uint64_t release, int64_t expires,
                  TextSeal* seal, std::string* error) {
  if (!Init(error) || !LoadSecretKey(secret_key_file, &seal->key, error)) return false;
  seal->release = release;
  seal->expires = expires;
  return true;
}

void ForgetTextSeal(TextSeal* seal) { sodium_memzero(seal->key.data(), seal->key.size()); }

// Does not start the signature library itself; for a seal, LoadTextSeal has done so.
std::string TextSignatureLine(const SecretKey& key, std::string_view published,
                              std::string_view covered) {
  const std::string prefix = SignedTextPrefix(published);
  crypto_sign_state state;
  crypto_sign_init(&state);
  crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
  crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(covered.data()),
                     covered.size());
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_final_create(&state, signature, nullptr, key.data());
  return kSignatureLineKey + HexText(signature, sizeof signature) + "\n";
}

std::string SealText(const TextSeal& seal, std::string_view published, std::string_view text,
                     const std::vector<FileBinding>& bindings) {
  std::string sealed(text);
  // Keeps the trailer off the last line of the text: "a=1" becomes "a=1", a line end, and then the
  // trailer. An empty text gets no blank line.
  if (!sealed.empty() && sealed.back() != '\n') sealed.push_back('\n');
  for (const FileBinding& binding : bindings) sealed += BindingLine(binding);
  sealed += "release=" + std::to_string(seal.release) + "\n";
  sealed += "expires=" + ExpiryText(seal.expires) + "\n";
  // The signature covers the text and the whole trailer so far, so nothing may be added to or
  // reordered in `sealed` after this.
  return sealed + TextSignatureLine(seal.key, published, sealed);
}

// Signs what is in the root at the time of the call; a file published later gets no signature, so
// this belongs at the end of the filling.
bool SignRoot(RootOutput& out, const std::string& secret_key_file, std::string* error) {
  SecretKey key;
  if (!LoadSecretKey(secret_key_file, &key, error)) return false;
  const fs::path& root = out.root();
  std::vector<fs::path> files;
  std::error_code ec;
  // The names are collected first because the signatures go into this same folder, which should
  // not change while it is being listed.
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.empty() || name[0] == '.') continue;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, kSignatureSuffix) == 0) continue;
    files.push_back(entry.path());
  }
  if (ec) {
    *error = root.string() + ": " + ec.message();
    return false;
  }
  const Origin origin{"signing_key " + secret_key_file};
  bool ok = true;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    std::string signature;
    ok = SignFile(file.string(), name, key, &signature, error) &&
         out.Write(SignatureFileName(name), signature, origin, error);
    // The first failure ends the signing, and its message stays in *error.
    if (!ok) break;
  }
  sodium_memzero(key.data(), key.size());
  if (ok) out.Log("signed " + std::to_string(files.size()) + " file(s)");
  return ok;
}

}  // namespace vx::publish
