// The two delta methods of a segment: encoders (builder) and decoders (apply).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxpatch {

struct DeltaOptions {
  int level = 19;  // zstd level of the frame and of the suffix-sort streams
  // A suffix-sort encode gives up (returns false) once its match search has done this
  // many units of work per new byte; some inputs make the search quadratic.
  uint64_t suffix_work_per_byte = 256;
};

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
