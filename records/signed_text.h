// Information texts signed inline: the form in which the publisher signs
// every text the updater acts on (the information files and the version
// server's answers, which carry the same bytes, the optional content
// catalogues, the version lookup table and the checksum texts), shared by the
// toolkit that writes them and the updater that checks them.
//
// A signed text ends in its trailer:
//
//   bind=<role> <name> <size> <md5>   one line for each file the text leads to
//   release=<number>                  the release that published it; releases count up
//   expires=<YYYY-MM-DDTHH:MM:SSZ>    the moment from which it must not be used
//   signature=<128 hexadecimal digits>
//
// The signature line comes last (line ends after it are allowed: a text fetch
// adds one). It is an Ed25519ph signature of SignedTextPrefix(name) followed
// by every byte before the signature line, `name` being the name the text is
// published under. Readers that know nothing of signatures never look these
// keys up, so they read a signed text as they read an unsigned one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/digest.h"
#include "platform/signature.h"

namespace vx {

// What a file is for. The signed information names each file it leads to
// with its role, and the updater uses a file only in the role named, so that
// a signed file cannot be passed off as another kind of file.
enum class FileRole {
  kUpdater,          // the compressed updater, "vxupdate.ne_"
  kStub,             // the compressed stub
  kEngine,           // the patch engine library, compressed or expanded
  kConfiguration,    // the updater's configuration file of a language
  kPatchArchive,     // a game patch archive
  kOptionalPackage,  // an optional content package
  kTalkTable,        // a server installation's talk table archive
};

// The word of a role in binding lines: "updater", "stub", "engine",
// "configuration", "patch", "package", "talktable".
std::string_view FileRoleWord(FileRole role);
// The role for messages: "the updater", ..., "a patch archive".
std::string_view FileRoleName(FileRole role);

struct FileBinding {
  FileRole role = FileRole::kPatchArchive;
  std::string name;  // the published name, lower case
  uint64_t size = 0;
  platform::Md5Digest md5{};
  bool operator==(const FileBinding&) const = default;
};

// "bind=<role> <name> <size> <md5>\n".
std::string BindingLine(const FileBinding& binding);

inline constexpr char kSignatureLineKey[] = "signature=";

// What the trailer of a signed text says.
struct SignedTextTrailer {
  std::vector<FileBinding> bindings;
  uint64_t release = 0;
  int64_t expires = 0;  // seconds since 1970-01-01 UTC
  platform::Ed25519Signature signature{};
};

// The bytes signed before the covered text: "vxm2 signed text", a zero byte,
// the name in lower case, a zero byte. A file's own signature
// (signature_text.h) begins with the name itself, which never holds a blank,
// so neither kind of signature can stand for the other.
std::string SignedTextPrefix(std::string_view published);

// Splits a signed text into the part its signature covers and the trailer's
// contents. False with *problem (a short phrase) when the last line is no
// signature line, or the covered part lacks a release or an expiry line,
// holds either twice, or holds a malformed binding line.
bool ReadSignedText(std::string_view text, std::string_view* covered, SignedTextTrailer* trailer,
                    std::string* problem);

// The text without the signature line and what follows it; `text` itself
// when it has none.
std::string_view WithoutSignatureLine(std::string_view text);

// Expiry times: "YYYY-MM-DDTHH:MM:SSZ" (UTC, years 1970 to 9999).
std::string ExpiryText(int64_t unix_seconds);
bool ParseExpiryText(std::string_view text, int64_t* unix_seconds);
// The same moment for people: "2027-03-21 12:00 UTC".
std::string ShownExpiry(int64_t unix_seconds);

// The MD5 text a checksum text holds: its first line, trimmed. A signed
// checksum text carries its trailer on the lines below.
std::string ChecksumTextValue(std::string_view text);

}  // namespace vx
