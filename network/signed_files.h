// Signed downloads. When the settings hold the publisher's public key, a file
// fetched from a site counts only when the signature published beside it on
// the same site (records/signature_text.h) holds for the name it was fetched
// under; without a key nothing is checked.
//
// Runs on the update worker thread, like the downloads.
#pragma once

#include <string_view>

#include "platform/signature.h"

namespace vx {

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

// The notice about unchecked downloads shows again (a new session; tests).
void ResetSignatureNotice();

}  // namespace vx
