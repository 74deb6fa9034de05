// The pieces of the builder: reading the two trees, planning version 1 segments and
// writing version 2 chunks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "parallel.h"
#include "vxpatch/format.h"
#include "vxpatch/sha256.h"

namespace vxpatch {

struct TreeItem {
  std::string path;  // relative, '/' separated
  bool folder = false;
  uint64_t size = 0;
  bool executable = false;
  Sha256Digest sha{};
  std::vector<uint64_t> anchors;  // when the builder looks for unchanged files to copy from
};

// Every file and folder below `root`, sorted by path; false on symbolic links, other
// special files, unreadable folders and paths a patch cannot hold.
bool ScanTree(const std::string& root, std::vector<TreeItem>* items, std::string* error);

// Reads the whole of a file of `size` bytes into out[0..size) with positioned reads,
// never mapped: a publisher's file that shrinks while the build reads it is a read
// error, not a signal, and one whose size is no longer `size` is refused by name.
bool ReadWholeFile(const std::string& path, uint64_t size, char* out, std::string* error);
// The same for out[0..length), the bytes at `offset` of a file of `size` bytes.
bool ReadFileRange(const std::string& path, uint64_t size, uint64_t offset, uint64_t length,
                   char* out, std::string* error);

// Of --memory, what the process, the two trees' lists and the allocator's slack take
// beside the old data and the jobs that the budget counts, as measured on large trees.
constexpr uint64_t kBaseMemory = uint64_t{48} << 20;

// Makes the allocator give large blocks back to the system as soon as they are freed,
// so that the build's memory is what it holds (see builder_scan.cc).
void ReturnFreedMemory();

// The digest a patch of `version` keeps of the file: SHA-256 (version 1) or FileDigest.
// With `anchors`, the file's AnchorScanner anchors of `anchor_bits` too.
bool HashFile(const std::string& path, uint32_t version, Sha256Digest* digest, std::string* error,
              std::vector<uint64_t>* anchors = nullptr, int anchor_bits = 0);

struct SegmentPlan {
  uint64_t old_offset = 0, old_length = 0;
  uint64_t new_offset = 0, new_length = 0;
};

// Cuts a changed (or, with an empty `old`, added) file into segments. When old and
// new together fit `window` there is one segment over both. Otherwise each segment
// of `segment` new bytes gets the old slice of window - segment bytes that holds the
// most of the content its new bytes share with the old file (found through
// content-defined anchors), so that inserted and removed blocks do not lose matches.
std::vector<SegmentPlan> PlanSegments(std::string_view old, std::string_view target,
                                      uint64_t window, uint64_t segment);
// The same over files too large to hold: reads their bytes in blocks through
// read(offset, out, size), which returns false when it cannot (then so does this).
using RangeReader = std::function<bool(uint64_t offset, char* out, size_t size)>;
bool PlanSegments(uint64_t old_size, const RangeReader& read_old, uint64_t new_size,
                  const RangeReader& read_new, uint64_t window, uint64_t segment,
                  std::vector<SegmentPlan>* plans);

// Content-defined anchors: the gear hash of the 64 bytes before each position where
// its low `bits` bits are clear (about one in 2^bits positions), wherever the content
// lies. Fed in pieces; Finish gives them sorted, each once.
class AnchorScanner {
 public:
  explicit AnchorScanner(int bits);
  void Add(std::string_view bytes);
  std::vector<uint64_t> Finish();

 private:
  uint64_t mask_, hash_ = 0, seen_ = 0;
  std::vector<uint64_t> hashes_;
};

struct ChunkInput {
  // Version 3: an entry whose old and new files are programs the transform takes gets
  // its flag and movement here.
  std::vector<Entry>& entries;
  const std::vector<std::string>& old_paths;        // per entry: its old file (changes)
  const std::vector<std::string>& new_paths;        // per entry: its new file
  const std::vector<std::string>& reference_paths;  // full paths of `references`
  const std::vector<Reference>& references;
  int level = 19;
  uint32_t version = kFormatVersion;
  unsigned threads = 1;
  uint64_t budget = 0;  // bytes of memory for old spaces, their indexes and the jobs
  std::function<void(uint64_t done, uint64_t total)> progress;  // on the calling thread
};

// Codes the new bytes of the entries as chunks, passes each chunk's data to `add` in
// order and appends the chunks to *chunks. The output depends only on the files, the
// entries and `level`.
bool WriteChunks(const ChunkInput& input, const std::function<int(const void*, size_t)>& add,
                 std::vector<Chunk>* chunks, std::string* error);

}  // namespace vxpatch
