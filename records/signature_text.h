// The signatures that the publisher puts beside its files, and the key that
// checks them: what is signed, how the signature file is named, and how keys
// and signatures are written (lower-case hexadecimal text, one line).
//
// A file published as <name> is signed by <name>.sig: an Ed25519ph signature
// of the name in lower case, one zero byte, then the file's bytes. Signing the
// name means that a signed file cannot be served under another published name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/signature.h"
#include "platform/text.h"  // HexText, for writing keys and signatures

namespace vx {

inline constexpr char kSignatureSuffix[] = ".sig";

// "<published>.sig".
std::string SignatureFileName(std::string_view published);
// The bytes of the signed message that come before the file's own.
std::string SignedNamePrefix(std::string_view published);

// Exactly 64 (key) or 128 (signature) hexadecimal digits, white space at
// either end allowed; false for anything else.
bool ParsePublicKeyText(std::string_view text, platform::Ed25519PublicKey* key);
bool ParseSignatureText(std::string_view text, platform::Ed25519Signature* signature);

}  // namespace vx
