// The update information checked before it is used.
//
// When the settings hold the publisher's key, a text the updater acts on (an
// information file or the version server's answer for it, an optional
// content catalogue, the version lookup table, a checksum text) counts only
// when it is signed inline (records/signed_text.h) for the name it was asked
// for, its release is not older than the newest release accepted before
// (kHighestReleaseValue under the updater's settings key), and it has not
// expired. Its bindings are then accepted for the session's downloads
// (network/signed_files.h). A refused text counts as no answer. Without a key
// nothing is checked, and the session's notice says so once.
//
// Runs on the update worker thread.
#pragma once

#include <string>
#include <string_view>

#include "network/version_query.h"
#include "records/signed_text.h"

namespace vx {

// The registry value under the updater's settings key that keeps the newest
// release accepted, as a decimal text.
inline constexpr char kHighestReleaseValue[] = "Highest Release";

// Empty when the text published as `published` may be used; otherwise why
// not, as a sentence for a red line.
std::string CheckSignedText(std::string_view published, std::string_view text);

// CheckSignedText for a checksum text; with a key it must also bind `file`
// in `role`, with the checksum it holds on its first line.
std::string CheckChecksumText(std::string_view published, std::string_view text,
                              std::string_view file, FileRole role);

// HttpGetFileContents, then CheckSignedText: a refused text is returned as
// the error text, and *contents is then as it was before the call.
std::string HttpGetSignedText(std::string_view server, std::string_view name,
                              std::string* contents);
// The same for a checksum text, with CheckChecksumText. *refused, when
// given, tells a text that arrived but failed its check from one that could
// not be fetched.
std::string HttpGetChecksumText(std::string_view server, std::string_view name,
                                std::string_view file, FileRole role, std::string* contents,
                                bool* refused = nullptr);

// RunVersionQuery, with the answer checked as the information file that
// `key` names: a refused answer is no answer (a red debug-only line says why),
// and the caller goes on to its HTTP fetch.
std::string RunSignedVersionQuery(VersionQuerySelector selector, std::string_view key);

}  // namespace vx
