// HTTP transfers from the patch web server.
//
// Both transfers run synchronously on the calling (worker) thread, read the
// reply in blocks of 4096 bytes, test AbortRequested between blocks, and
// report progress on the file bar. A transfer slower than the slow-retrieval
// rule allows (the settings kStallSeconds and kMinTransferRate) or whose body
// ends before its announced length fails with the client library's message:
// a text fetch returns it as its error text, a download logs it and counts as
// not verified (-1).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// Agent name of the HTTP session, and the headers added to every request.
inline constexpr char kHttpAgent[] = "VXM2 Autopatch Session";
inline constexpr char kHttpExtraHeaders[] = "Accept: *.*/*\r\nUser-Agent: VXM2 autopatcher\r\n";

// A text fetch holds at most this much of a reply; a longer one fails with
// kTextTooLargeError, so that a broken or hostile server cannot exhaust memory.
inline constexpr size_t kMaxTextFetchBytes = 16 * 1024 * 1024;
inline constexpr char kTextTooLargeError[] = "The file is larger than 16777216 bytes.";

struct ServerAddress {
  std::string host;    // may carry ":port"
  std::string folder;  // begins and ends with "/" (a lone "/" folder gives "//")
};

// Splits "http://host/folder" into host and folder.
ServerAddress SplitServerAddress(std::string_view server);

// Appends the text of server + name to *contents, followed by "\n". Returns an
// error text for the log, empty on success; on failure *contents is as it was
// (after an abort it holds the text received so far, and "\n").
std::string HttpGetFileContents(std::string_view server, std::string_view name,
                                std::string* contents);

// Downloads server + remote to local_path and checks it against expected_md5
// (32 hex digits; empty: no check). 1 written and verified, 0 failed or
// aborted, -1 not verified; on 0 and -1 the local file is gone. With a
// `known_size` (0: none) the body may be no longer, and must arrive within
// the time that size takes at the slowest rate allowed.
int HttpDownloadFile(std::string_view server, std::string_view remote, std::string_view local_path,
                     std::string_view expected_md5, uint64_t known_size = 0);

// Deletes cached copies of every URL that names the patch host.
void PurgeUpdaterCache();

}  // namespace vx
