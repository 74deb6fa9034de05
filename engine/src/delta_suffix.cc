// The suffix-sort delta, after Colin Percival's bsdiff: the match scan (bsdiff_scan.h)
// searches a suffix array from libdivsufsort; the three streams are compressed with
// zstd.
#include <divsufsort.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "bsdiff_scan.h"
#include "varint.h"
#include "vxpatch/delta.h"
#include "vxpatch/format.h"

namespace vxpatch {

namespace {

int64_t MatchLength(const uint8_t* a, int64_t a_size, const uint8_t* b, int64_t b_size) {
  const int64_t limit = std::min(a_size, b_size);
  int64_t i = 0;
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

// Binary search over the sorted suffixes of old. It borrows both arrays, so they must outlive it,
// and old must hold at least one byte because Search reads sa_[lo] and sa_[hi] without a check.
class MatchFinder {
 public:
  MatchFinder(const uint8_t* old, int64_t old_size, const int32_t* sa)
      : old_(old), old_size_(old_size), sa_(sa) {}

  // Longest match of `target` among the suffixes of old; sets *pos. `work` grows by
  // the bytes compared, roughly.
  int64_t Search(const uint8_t* target, int64_t size, int64_t* pos, uint64_t* work) const {
    int64_t lo = 0, hi = old_size_ - 1;
    // Narrows to two neighbouring suffixes, since the longest match borders the place where target
    // would sort. For old "banana" and target "nab", lo goes 0, 2, 3, 4 while hi stays 5, leaving
    // "na" and "nana".
    while (hi - lo >= 2) {
      const int64_t mid = lo + (hi - lo) / 2;
      const int64_t start = sa_[mid];
      const int64_t n = std::min(old_size_ - start, size);
      const int64_t same = MatchLength(old_ + start, n, target, n);
      *work += static_cast<uint64_t>(same) + 1;
      // When all n bytes agree, the shorter string sorts first: n < size means the suffix ran out
      // before target did, so it lies below.
      if (same < n ? old_[start + same] < target[same] : n < size) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    const int64_t x = MatchLength(old_ + sa_[lo], old_size_ - sa_[lo], target, size);
    const int64_t y = MatchLength(old_ + sa_[hi], old_size_ - sa_[hi], target, size);
    *work += static_cast<uint64_t>(x + y) + 2;
    // On equal lengths the upper neighbour wins. In the "nab" case both match 2 bytes, so the
    // result is position 2, from "nana".
    if (x > y) {
      *pos = sa_[lo];
      return x;
    }
    *pos = sa_[hi];
    return y;
  }

 private:
  const uint8_t* old_;
  int64_t old_size_;
  const int32_t* sa_;
};

bool CompressStream(const std::string& raw, int level, std::string* out) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  if (!cctx) return false;
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  // The decoder refuses a frame that does not state its content size, so this flag must stay on.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_dictIDFlag, 0);
  // A buffer of ZSTD_compressBound bytes is large enough for a one-shot compression of any content
  // of that length.
  std::string frame(ZSTD_compressBound(raw.size()), '\0');
  const size_t n = ZSTD_compress2(cctx, frame.data(), frame.size(), raw.data(), raw.size());
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(n)) return false;
  frame.resize(n);
  *out = std::move(frame);
  return true;
}

}  // namespace

// Builds a list of (add, extra length, seek) triples with a diff and an extra stream, which
// DecodeSuffix replays. Returns false if old is too large for 32-bit positions, memory runs out,
// the search costs too much or compression fails; out is handed on only at the very end, so those
// failures leave it alone.
bool EncodeSuffix(std::string_view old_text, std::string_view target_text,
                  const DeltaOptions& options, std::string* out) {
  if (old_text.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  const auto* old = reinterpret_cast<const uint8_t*>(old_text.data());
  const auto* target = reinterpret_cast<const uint8_t*>(target_text.data());
  const int64_t old_size = static_cast<int64_t>(old_text.size());
  const int64_t new_size = static_cast<int64_t>(target_text.size());

  std::string control, diff, extra;
  // With nothing to match against, a single triple carries everything as extra bytes: a 5-byte
  // target gives (0, 5, 0).
  if (old_size == 0) {
    PutVarint(&control, 0);
    PutVarint(&control, static_cast<uint64_t>(new_size));
    PutVarint(&control, 0);
    extra.assign(target_text);
  } else {
    std::unique_ptr<int32_t[]> sa(new (std::nothrow) int32_t[old_size]);
    if (!sa || divsufsort(old, sa.get(), static_cast<int32_t>(old_size)) != 0) return false;
    const MatchFinder finder(old, old_size, sa.get());
    // The allowance grows with the target, plus a fixed 16777216 so that small targets are not cut
    // short. It bounds the time spent on repetitive data, where each comparison can run long.
    const uint64_t budget =
        options.suffix_work_per_byte * static_cast<uint64_t>(new_size) + (uint64_t{1} << 24);
    uint64_t work = 0;
    diff.reserve(static_cast<size_t>(new_size));

    const bool finished = BsdiffScan(
        old, old_size, target, new_size,
        [&](int64_t scan, int64_t, int64_t* pos) -> int64_t {
          const int64_t len = finder.Search(target + scan, new_size - scan, pos, &work);
          // Past the budget, -1 goes to the scan in place of a length; a scan that does not finish
          // makes the whole call return false.
          return work > budget ? -1 : len;
        },
        [&](int64_t new_from, int64_t old_from, int64_t add, int64_t extra_length, int64_t seek) {
          for (int64_t i = 0; i < add; ++i) {
            // The difference wraps modulo 256, and the decoder's addition wraps back: target 3 and
            // old 250 store 9, and 9 + 250 = 259 is 3 again in a byte.
            diff.push_back(static_cast<char>(target[new_from + i] - old[old_from + i]));
          }
          extra.append(reinterpret_cast<const char*>(target + new_from + add),
                       static_cast<size_t>(extra_length));
          PutVarint(&control, static_cast<uint64_t>(add));
          PutVarint(&control, static_cast<uint64_t>(extra_length));
          // The seek may be negative, so it is folded into an unsigned value first. The decoder
          // applies it after moving past the add bytes.
          PutVarint(&control, ZigZag(seek));
        });
    if (!finished) return false;
  }

  std::string control_frame, diff_frame, extra_frame;
  if (!CompressStream(control, options.level, &control_frame) ||
      !CompressStream(diff, options.level, &diff_frame) ||
      !CompressStream(extra, options.level, &extra_frame)) {
    return false;
  }
  JoinStreams(control_frame, diff_frame, extra_frame, out);
  return true;
}

namespace {

// Pulls decompressed bytes of one zstd frame held in memory.
class FramePull {
 public:
  // The stream object is lent and reused between frames, hence the reset. The frame must state its
  // size and fill the view exactly; otherwise ok_ stays false, remaining() is 0 and each later
  // Read or Done fails.
  FramePull(ZSTD_DStream* stream, std::string_view frame) : stream_(stream) {
    input_ = {frame.data(), frame.size(), 0};
    const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    ok_ = size != ZSTD_CONTENTSIZE_ERROR && size != ZSTD_CONTENTSIZE_UNKNOWN &&
          ZSTD_findFrameCompressedSize(frame.data(), frame.size()) == frame.size();
    remaining_ = ok_ ? size : 0;
    ZSTD_DCtx_reset(stream_, ZSTD_reset_session_and_parameters);
    // Set after the reset, which would clear it. Frames needing a larger window are refused, which
    // bounds the memory spent on decoding.
    ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, kWindowLog);
  }

  uint64_t remaining() const { return remaining_; }

  bool Read(uint8_t* out, size_t size) {
    // All or nothing: a request beyond the declared content fails, and any failure is final
    // because ok_ stays false for later calls.
    if (!ok_ || size > remaining_) return ok_ = false;
    ZSTD_outBuffer output = {out, size, 0};
    while (output.pos < output.size) {
      const size_t before_in = input_.pos, before_out = output.pos;
      const size_t ret = ZSTD_decompressStream(stream_, &output, &input_);
      // A call that neither takes input nor gives output means the frame is cut short; without
      // this test the loop would spin forever.
      if (ZSTD_isError(ret) || (input_.pos == before_in && output.pos == before_out)) {
        return ok_ = false;
      }
      ended_ = ret == 0;
    }
    remaining_ -= size;
    return true;
  }

  // The frame was read to its end and nothing follows it.
  bool Done() {
    if (!ok_ || remaining_) return false;
    // The stream starts over with a new frame once one ends; ask no further then.
    uint8_t spare;
    // The last content byte can come out before the frame's closing bytes are consumed, and an
    // empty frame may never have been read at all. The spare byte gives zstd room to show any
    // content beyond the declared size, which is a failure.
    while (!ended_) {
      ZSTD_outBuffer output = {&spare, 1, 0};
      const size_t before_in = input_.pos;
      const size_t ret = ZSTD_decompressStream(stream_, &output, &input_);
      if (ZSTD_isError(ret) || output.pos || (ret && input_.pos == before_in)) return false;
      ended_ = ret == 0;
    }
    return input_.pos == input_.size;
  }

 private:
  ZSTD_DStream* stream_;
  ZSTD_inBuffer input_;
  uint64_t remaining_ = 0;
  bool ok_ = false;
  bool ended_ = false;
};

// Varints from a pulled stream, through a small buffer.
class VarintPull {
 public:
  explicit VarintPull(FramePull* pull) : pull_(pull) {}

  // The same rules as ByteReader::Varint.
  bool Next(uint64_t* value) {
    // Seven bits per byte, lowest first, with the top bit meaning that more follow: AC 02 is 44 +
    // (2 << 7) = 300.
    uint64_t result = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ == fill_ && !Refill()) return false;
      const uint8_t byte = buffer_[pos_++];
      // The tenth byte has room for one bit of a 64-bit value, so anything above 1 would overflow.
      if (shift == 63 && byte > 1) return false;
      result |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) {
        // A final zero byte adds nothing, so 80 00 is refused and zero can only be written as 00.
        // This leaves one encoding per value.
        if (byte == 0 && shift > 0) return false;
        *value = result;
        return true;
      }
    }
    return false;
  }

  // Refill reads ahead, so the frame may be finished while unparsed bytes still sit in the buffer.
  // The decoder therefore checks this as well as Done on the frame.
  bool Drained() const { return pos_ == fill_; }

 private:
  bool Refill() {
    // Capped at what is left, because Read treats a larger request as a failure and not as a short
    // read.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof buffer_, pull_->remaining()));
    if (n == 0 || !pull_->Read(buffer_, n)) return false;
    pos_ = 0;
    fill_ = n;
    return true;
  }

  FramePull* pull_;
  uint8_t buffer_[4096];
  size_t pos_ = 0, fill_ = 0;
};

}  // namespace

// Creation can yield null. The decode methods check for that before use, and zstd's free functions
// accept null.
SegmentDecoder::SegmentDecoder() : dctx_(ZSTD_createDCtx()) {
  for (void*& stream : streams_) stream = ZSTD_createDStream();
}

SegmentDecoder::~SegmentDecoder() {
  ZSTD_freeDCtx(static_cast<ZSTD_DCtx*>(dctx_));
  for (void* stream : streams_) ZSTD_freeDStream(static_cast<ZSTD_DStream*>(stream));
}

// Rebuilds exactly size bytes in out from old and the three streams. Since out also serves as
// scratch space, its contents mean nothing after a false return.
bool SegmentDecoder::DecodeSuffix(std::string_view old_text, std::string_view data, uint8_t* out,
                                  size_t size) {
  if (!dctx_ || !streams_[0] || !streams_[1]) return false;
  std::string_view frames[3];
  if (!SplitStreams(data, frames)) return false;
  const std::string_view diff_frame = frames[1];
  const size_t diff_size = diff_frame.size();
  FramePull control(static_cast<ZSTD_DStream*>(streams_[0]), frames[0]);
  FramePull extra(static_cast<ZSTD_DStream*>(streams_[1]), frames[2]);
  VarintPull triples(&control);

  // The diff bytes and the extra bytes together are the new bytes' count. The diff
  // stream is decoded whole into the tail of the output, where reading it never falls
  // behind writing the output: the next diff byte lies at extra total + adds so far,
  // the next output byte at extras so far + adds so far.
  const unsigned long long diff_total = ZSTD_getFrameContentSize(diff_frame.data(), diff_size);
  // zstd reports an unknown size or a bad header as the largest 64-bit values, so the first test
  // rejects those too. A bad extra frame has remaining() 0 and can slip past here when there are
  // no extra bytes, but Done at the end catches it.
  if (diff_total > size || extra.remaining() != size - diff_total ||
      ZSTD_findFrameCompressedSize(diff_frame.data(), diff_size) != diff_size) {
    return false;
  }
  // With size 10 and 7 diff bytes, the diff lies at 3 to 9. After a triple with add 4 and extra 1,
  // output continues at 5 and the next diff byte is at 7.
  const size_t diff_start = size - static_cast<size_t>(diff_total);
  auto* dctx = static_cast<ZSTD_DCtx*>(dctx_);
  ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);
  const size_t decoded = ZSTD_decompressDCtx(
      dctx, out + diff_start, static_cast<size_t>(diff_total), diff_frame.data(), diff_size);
  if (ZSTD_isError(decoded) || decoded != diff_total) return false;

  const auto* old = reinterpret_cast<const uint8_t*>(old_text.data());
  const int64_t old_size = static_cast<int64_t>(old_text.size());
  uint64_t produced = 0, diff_used = 0;
  int64_t old_pos = 0;
  uint64_t count = 0;
  while (produced < size) {
    uint64_t add, extra_length, seek;
    // A triple with no add and no extra bytes produces nothing, so the count is capped to keep
    // such triples from prolonging the loop.
    if (++count > size + 1 || !triples.Next(&add) || !triples.Next(&extra_length) ||
        !triples.Next(&seek)) {
      return false;
    }
    // This check and the one on extra_length also keep writes inside out, because both totals add
    // up to size.
    if (add > diff_total - diff_used) return false;
    if (add) {
      // The old position may stand outside old between triples; it matters only when bytes are
      // about to be read there.
      if (old_pos < 0 || old_pos > old_size || add > static_cast<uint64_t>(old_size - old_pos)) {
        return false;
      }
      const uint8_t* from = old + old_pos;
      const uint8_t* delta = out + diff_start + diff_used;
      uint8_t* to = out + produced;
      // Source and destination can overlap, so this must run forwards: to never lies ahead of
      // delta, and each diff byte is read before its place is overwritten.
      for (uint64_t i = 0; i < add; ++i) to[i] = static_cast<uint8_t>(delta[i] + from[i]);
      produced += add;
      diff_used += add;
      old_pos += static_cast<int64_t>(add);
    }
    if (extra_length > extra.remaining()) return false;
    if (extra_length) {
      if (!extra.Read(out + produced, static_cast<size_t>(extra_length))) return false;
      produced += extra_length;
    }
    const int64_t step = UnZigZag(seek);
    // The limits on the step and on the position keep the signed additions far from overflow, even
    // over many triples.
    if (step > int64_t{1} << 40 || step < -(int64_t{1} << 40)) return false;
    old_pos += step;
    if (old_pos > int64_t{1} << 41 || old_pos < -(int64_t{1} << 41)) return false;
  }
  // Filling the output is not enough: unused diff bytes, leftover triples or trailing data in a
  // frame also make the result false.
  return diff_used == diff_total && triples.Drained() && control.Done() && extra.Done();
}

}  // namespace vxpatch
