// Signing a release: the publisher's Ed25519 key pair and the signature that
// goes beside every published file (records/signature_text.h says what is
// signed and how signatures are written).
//
// Key files are one line of lower-case hexadecimal digits: the secret key
// file holds libsodium's 64-byte secret key (seed and public key), the public
// key file the 32-byte public key, which is the updater's "Publisher Key".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/signed_text.h"
#include "tools/publish/server_root.h"

namespace vx::publish {

using SecretKey = std::array<uint8_t, 64>;

// Writes a new key pair. Neither file may exist; the secret key file is
// readable by its owner only. *public_text receives the public key's digits.
bool GenerateKeyPair(const std::string& secret_path, const std::string& public_path,
                     std::string* public_text, std::string* error);

// Reads a secret key file; refuses one that others than its owner may read.
bool LoadSecretKey(const std::string& path, SecretKey* key, std::string* error);
// What LoadSecretKey would refuse in a secret key file, or empty.
std::string SecretKeyFileProblem(const std::string& path);

// The signature text ("<128 digits>\n") of the file at `path` published as `published`.
bool SignFile(const std::string& path, std::string_view published, const SecretKey& key,
              std::string* signature_text, std::string* error);

// What signs the information texts of a release inline
// (records/signed_text.h): the key, the release number and the expiry.
struct TextSeal {
  SecretKey key{};
  uint64_t release = 0;
  int64_t expires = 0;  // seconds since 1970-01-01 UTC
};

// Loads the secret key of a seal (as LoadSecretKey) and readies the
// signature library.
bool LoadTextSeal(const std::string& secret_key_file, uint64_t release, int64_t expires,
                  TextSeal* seal, std::string* error);

// The signature line of a text published as `published` whose trailer is
// written already: it signs `covered`, everything before the line.
std::string TextSignatureLine(const SecretKey& key, std::string_view published,
                              std::string_view covered);

// Wipes the seal's secret key from memory.
void ForgetTextSeal(TextSeal* seal);

// `text` (given a final line end when it lacks one) followed by its trailer:
// a binding line for each of `bindings`, the release and expiry lines, and
// the signature line over everything before it, for the text published as
// `published`.
std::string SealText(const TextSeal& seal, std::string_view published, std::string_view text,
                     const std::vector<FileBinding>& bindings = {});

// Signs every published file of a server root that is being built: each file
// directly in out.root() whose name does not begin with "." and is not itself
// a signature gets "<name>.sig" beside it, published through `out` as every
// other name is.
bool SignRoot(RootOutput& out, const std::string& secret_key_file, std::string* error);

}  // namespace vx::publish
