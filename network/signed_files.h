// Signed downloads. When the settings hold the publisher's public key, a file
// is fetched only when the signed information accepted in this session binds
// its name in the role it is fetched for (records/signed_text.h), with the
// checksum and size given there, and it counts only when the signature
// published beside it on the same site (records/signature_text.h) holds for
// the name it was fetched under; without a key nothing is checked, and a
// debug-only line says so once a session.
//
// Runs on the update worker thread, like the downloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/signature.h"
#include "records/signed_text.h"

namespace vx {

// Takes in the bindings of a signed text that was accepted; a later binding
// of a name replaces an earlier one.
void AcceptFileBindings(const std::vector<FileBinding>& bindings);
// The accepted binding of `name` (any case), if any.
std::optional<FileBinding> FindFileBinding(std::string_view name);

// What a download of `remote` for `role` must bring. Without a key: true,
// with *md5 as given and *size 0. With one: true when an accepted binding
// names `remote` in `role` and, where *md5 is a checksum, with that checksum;
// *md5 and *size are then the binding's. Otherwise false, with a red line
// that names the file, and nothing may be fetched.
bool ExpectSignedFile(std::string_view remote, FileRole role, std::string* md5, uint64_t* size);

// Called after `remote` was downloaded from `site` into `local` and passed its
// checksum. Without a key: true, and a debug-only line says once per session
// that no signature was checked. With one: fetches the signature from the same
// site, checks the file against it and deletes the signature's download; true
// when it holds. Otherwise (no signature, a malformed or wrong one, a key
// setting that is no key) `local` is deleted, a red line names the file, and
// the result is false.
bool DownloadSignatureHolds(std::string_view site, std::string_view remote, std::string_view local);

// True when the file at `path` matches `signature` as the file published under
// `published`.
bool FileSignatureHolds(std::string_view path, std::string_view published,
                        const platform::Ed25519Signature& signature,
                        const platform::Ed25519PublicKey& key);

// True when the publisher key setting is not empty.
bool SignaturesRequired();

// The debug-only notice that nothing was checked, once a session.
void NoteNothingChecked();

// A new session: the notice shows again and no binding is held. A session
// that the restart through the stub continues (`continued`) has shown the
// notice before the restart, so it shows no more.
void StartSignedSession(bool continued = false);

}  // namespace vx
