// One download of a remote file into a local file, whichever protocol brings
// it. RunDownload opens the local file, reads the blocks, writes them, shows
// progress on the file bar and in the title, checks the MD5 and returns the
// download result; a protocol supplies the source of the bytes and the lines
// by which its downloads differ:
//
//   HttpSource source(SplitServerAddress(server), remote);
//   return RunDownload(kHttpDownloadLines, source.host(), source, local_path, md5);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// The remote end of one download. Its steps log their own lines.
class DownloadSource {
 public:
  virtual ~DownloadSource() = default;
  // Reaches the remote file, up to the point where its bytes can be read, and
  // sets *size to the length the server announces (0: none). False ends the
  // download before a local file is made: with *error for the log (result 0),
  // or with no error (result -1, or 0 when the abort flag is set).
  virtual bool Reach(uint64_t* size, std::string* error) = 0;
  // Called once the local file is open, before the first block.
  virtual void LocalFileOpen(uint64_t size) {}
  // Reads with the conventions of platform::HttpRequest::Read: a count below
  // `size` is the last one.
  virtual int64_t Read(void* buffer, size_t size, std::string* error) = 0;
  // Closes the connection; called before the local file is dealt with.
  virtual void Close() = 0;
};

// The debug-only lines by which the protocols' downloads differ.
struct DownloadLines {
  const char* attempt;  // after "Connecting..."
  // Each may be null: then nothing is logged there.
  const char* abort_on_entry;
  const char* aborted;  // the last line of an aborted download
  // For an empty expected checksum; when null, the check counts as passed and
  // logs "Checksum passed: " without a checksum.
  const char* checksum_skipped;
};

// Downloads from `source` to local_path and checks the file against
// expected_md5 (32 hexadecimal digits; empty or malformed: no check); `host`
// is the detail of "Connecting...". A body longer than `size_limit` bytes
// (0: no limit) is cut off there. The download result: 1 written and
// verified; 0 failed or aborted; -1 not verified, which includes a body that
// broke off, stalled, or ran past its limit. On 0 and -1 the local file is
// gone; with the abort flag set on entry it is not touched.
int RunDownload(const DownloadLines& lines, std::string_view host, DownloadSource& source,
                std::string_view local_path, std::string_view expected_md5,
                uint64_t size_limit = 0);

// Steps for the sources' Reach, given the announced size (0: none, counted as
// 2,000,000 bytes).
//
// The disk space check: when the free space is known and below four times the
// size, logs message 2065 (English block, "<000>" replaced by the size text of
// four times the size) in red and sets AbortRequested.
void CheckDiskSpace(uint64_t announced_size);
// "Found patch file: " (debug-only) and message 2012 with the name and the
// size text.
void AnnounceDownload(std::string_view remote, uint64_t announced_size);

}  // namespace vx
