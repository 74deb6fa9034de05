// The deltas of the patch format: version 1 segments (two methods) and version 2
// chunks; encoders for the builder, decoders for the apply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vxpatch/format.h"

namespace vxpatch {

struct DeltaOptions {
  int level = 19;  // zstd level of the frame and of the suffix-sort streams
  // A suffix-sort encode gives up (returns false) once its match search has done this
  // many units of work per new byte; some inputs make the search quadratic.
  uint64_t suffix_work_per_byte = 256;
};

// What EncodeZstd holds at most for these sizes at `level`: its context and output.
uint64_t ZstdEncodeMemory(uint64_t prefix_size, uint64_t target_size, int level);
// One zstd frame of `target` with `prefix` (may be empty) as its prefix, long-range
// matching on and the window as large as prefix and target together. False when zstd
// fails (out of memory).
bool EncodeZstd(std::string_view prefix, std::string_view target, const DeltaOptions& options,
                std::string* out);

// A bsdiff-like delta: the suffix array of `old` (libdivsufsort) finds approximate
// matches; control, diff and extra streams are each one zstd frame. False when the
// search ran out of its work budget or memory, or `old` is 2 GiB or larger.
bool EncodeSuffix(std::string_view old, std::string_view target, const DeltaOptions& options,
                  std::string* out);

// Decoders of one segment. They write exactly `size` bytes to `out` and return false
// when the data is malformed in any way (the caller reports an invalid patch). One
// object per thread; it keeps its zstd contexts between segments.
class SegmentDecoder {
 public:
  SegmentDecoder();
  ~SegmentDecoder();
  SegmentDecoder(const SegmentDecoder&) = delete;
  SegmentDecoder& operator=(const SegmentDecoder&) = delete;

  bool DecodeZstd(std::string_view prefix, std::string_view data, uint8_t* out, size_t size);
  bool DecodeSuffix(std::string_view old, std::string_view data, uint8_t* out, size_t size);

 private:
  void* dctx_;        // ZSTD_DCtx
  void* streams_[2];  // ZSTD_DStream for the control and extra streams
};

}  // namespace vxpatch

// ---- Version 2: chunks, coded against the whole of each entry's old bytes ----

namespace vxpatch {

// Finds where pieces of new data occur in an entry's old bytes: a hash of every
// sampled position of the old data (all of them for small data, one in `stride` for
// large, so that the index stays within about `max_samples` positions), searched at
// every position of the new data. Built on construction; deterministic; read-only
// afterwards, so that many threads can search it at once. `old` must outlive it.
class MatchIndex {
 public:
  static constexpr uint64_t kMaxSamples = uint64_t{16} << 20;
  explicit MatchIndex(std::string_view old, uint64_t max_samples = kMaxSamples);
  MatchIndex(const MatchIndex&) = delete;
  MatchIndex& operator=(const MatchIndex&) = delete;

  std::string_view old() const { return old_; }
  // Bytes the index takes at most (while it is built) for old data of `size` bytes.
  static uint64_t MemoryFor(uint64_t size, uint64_t max_samples = kMaxSamples);

  // The longest match of target[0..size) found among the indexed positions and the
  // position `hint` (the current diagonal); sets *pos. `work` grows by the bytes
  // compared; once it passes `budget`, comparisons are cut short.
  size_t Search(const uint8_t* target, size_t size, uint64_t hint, uint64_t* pos, uint64_t* work,
                uint64_t budget) const;

 private:
  std::string_view old_;
  int stride_log_ = 0;
  int bucket_bits_ = 0;
  std::vector<uint32_t> heads_;    // bucket b holds entries_[heads_[b] .. heads_[b + 1])
  std::vector<uint32_t> entries_;  // sample numbers (position >> stride_log_), ascending
};

// One entry's share of a chunk, for the encoder.
struct EncodePart {
  const MatchIndex* index = nullptr;  // null: nothing old to copy from
  std::string_view target;            // the part's new bytes
};

// Codes the parts as one chunk (engine/FORMAT.md); `level` is the zstd level of its
// streams. With `frames` (the format has them and every part's old space fits a
// frame's prefix) it codes the chunk both ways and keeps the smaller, telling which in
// *method. False only when zstd fails (out of memory).
bool EncodeChunk(const std::vector<EncodePart>& parts, int level, bool frames, std::string* out,
                 ChunkMethod* method);

// The old bytes an entry's deltas copy from, for the decoder.
class OldSpace {
 public:
  virtual ~OldSpace() = default;
  virtual uint64_t Size() const = 0;
  // 0 when all `size` bytes at `offset` were read, else an errno value.
  virtual int Read(uint64_t offset, void* out, size_t size) = 0;
  // The decoder is done with the part: files may be closed.
  virtual void Release() {}
};

struct DecodePart {
  OldSpace* old = nullptr;  // null: the part is consumed without output (skipped file)
  uint64_t length = 0;
};

// Why a chunk did not decode.
struct ChunkFailure {
  size_t part = 0;     // the part concerned (0 when the chunk as a whole is malformed)
  int read_error = 0;  // 0: malformed data; else the errno value of an old-file read
};

// Decodes chunks; one object per thread, keeping its buffers and zstd context.
class ChunkDecoder {
 public:
  ChunkDecoder();
  ~ChunkDecoder();
  ChunkDecoder(const ChunkDecoder&) = delete;
  ChunkDecoder& operator=(const ChunkDecoder&) = delete;

  // Writes the parts' bytes one after the other to `out` (`size` bytes, the sum of the
  // parts' lengths; a skipped part's bytes are left as they are). False with *failure
  // set when the data is malformed or an old file cannot be read.
  bool Decode(std::string_view data, ChunkMethod method, const std::vector<DecodePart>& parts,
              uint8_t* out, size_t size, ChunkFailure* failure);

 private:
  bool DecodeFrames(std::string_view data, const std::vector<DecodePart>& parts, uint8_t* out,
                    size_t size, ChunkFailure* failure);

  void* dctx_;  // ZSTD_DCtx
  std::string control_, diff_, literal_, prefix_;
};

}  // namespace vxpatch
