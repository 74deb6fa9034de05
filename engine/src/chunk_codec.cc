// Version 2 chunks: the match scan of bsdiff (bsdiff_scan.h) over a hash index of the
// whole old space; the bytes that differ within a match are kept as sparse runs.
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "bsdiff_scan.h"
#include "varint.h"
#include "vxpatch/delta.h"
#include "vxpatch/format.h"

namespace vxpatch {

namespace {

// A run of changed bytes ends at a zero run longer than this (one zero stays in the
// run: on executables, with their relocated addresses, that gives the smallest diffs).
constexpr size_t kDiffGap = 1;
// Window of the control and diff frames: they are decoded whole, but a bound keeps a
// hostile frame from making the decoder allocate a large window.
constexpr int kStreamWindowLog = 20;

// The differences of the copied bytes: (skip, count, count bytes) runs over the
// concatenation of all copies of the chunk; bytes after the last run are unchanged.
class DiffWriter {
 public:
  explicit DiffWriter(std::string* out) : out_(out) {}

  void Add(const uint8_t* target, const uint8_t* old, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const uint8_t d = static_cast<uint8_t>(target[i] - old[i]);
      if (run_.empty()) {
        if (d == 0) {
          ++skip_;
        } else {
          run_.push_back(static_cast<char>(d));
        }
        continue;
      }
      run_.push_back(static_cast<char>(d));
      trailing_ = d == 0 ? trailing_ + 1 : 0;
      if (trailing_ > kDiffGap) {
        run_.resize(run_.size() - trailing_);
        Flush();
        skip_ = trailing_;
        trailing_ = 0;
      }
    }
  }

  void Finish() {
    if (run_.empty()) return;
    run_.resize(run_.size() - trailing_);
    Flush();
  }

 private:
  void Flush() {
    PutVarint(out_, skip_);
    PutVarint(out_, run_.size());
    *out_ += run_;
    run_.clear();
    skip_ = 0;
  }

  std::string* out_;
  std::string run_;
  uint64_t skip_ = 0;
  size_t trailing_ = 0;
};

struct Streams {
  std::string control, diff, literal;
};

void PutTriple(Streams* streams, uint64_t add, uint64_t extra, int64_t seek) {
  PutVarint(&streams->control, add);
  PutVarint(&streams->control, extra);
  PutVarint(&streams->control, ZigZag(seek));
}

// One part against its old data, appending to the streams.
void EncodePartInto(const MatchIndex& index, std::string_view target_text, Streams* streams,
                    DiffWriter* diff) {
  const auto* old = reinterpret_cast<const uint8_t*>(index.old().data());
  const auto* target = reinterpret_cast<const uint8_t*>(target_text.data());
  const int64_t old_size = static_cast<int64_t>(index.old().size());
  const int64_t new_size = static_cast<int64_t>(target_text.size());
  const uint64_t budget = 64 * static_cast<uint64_t>(new_size) + (uint64_t{1} << 24);
  uint64_t work = 0;

  int64_t pending_seek = 0;  // of triples that produced nothing
  bool have_triple = false;
  std::string held;  // the last triple, held back so that a later seek can join it
  uint64_t held_add = 0, held_extra = 0;
  int64_t held_seek = 0;
  const auto emit = [&](uint64_t add, uint64_t extra, int64_t seek) {
    if (add == 0 && extra == 0) {
      if (have_triple) {
        held_seek += seek;
      } else {
        pending_seek += seek;
      }
      return;
    }
    if (have_triple) PutTriple(streams, held_add, held_extra, held_seek);
    if (!have_triple && pending_seek) {
      PutTriple(streams, 0, 0, pending_seek);  // a leading seek on its own
      pending_seek = 0;
    }
    have_triple = true;
    held_add = add;
    held_extra = extra;
    held_seek = seek;
  };

  BsdiffScan(
      old, old_size, target, new_size,
      [&](int64_t scan, int64_t hint, int64_t* pos) {
        uint64_t found = 0;
        const size_t len = index.Search(target + scan, static_cast<size_t>(new_size - scan),
                                        static_cast<uint64_t>(hint), &found, &work, budget);
        *pos = static_cast<int64_t>(found);
        return static_cast<int64_t>(len);
      },
      [&](int64_t new_from, int64_t old_from, int64_t add, int64_t extra, int64_t seek) {
        diff->Add(target + new_from, old + old_from, static_cast<size_t>(add));
        streams->literal.append(reinterpret_cast<const char*>(target + new_from + add),
                                static_cast<size_t>(extra));
        emit(static_cast<uint64_t>(add), static_cast<uint64_t>(extra), seek);
      });
  if (have_triple) PutTriple(streams, held_add, held_extra, held_seek);
}

struct CCtxFree {
  void operator()(ZSTD_CCtx* cctx) const { ZSTD_freeCCtx(cctx); }
};

// One zstd frame of `raw` (nothing for empty input).
bool Compress(const std::string& raw, int level, int window_log_max, std::string* out) {
  out->clear();
  if (raw.empty()) return true;
  // A context of its own, freed with it: the builder counts a context's memory as its
  // job's, which a context kept by the thread would outlive.
  const std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) return false;
  ZSTD_CCtx* c = cctx.get();
  ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
  // The smallest window that holds `raw`, which is not empty.
  const int window_log = std::bit_width(raw.size() - 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, std::clamp(window_log, 10, window_log_max));
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0);
  ZSTD_CCtx_setParameter(c, ZSTD_c_dictIDFlag, 0);
  out->resize(ZSTD_compressBound(raw.size()));
  const size_t n = ZSTD_compress2(c, out->data(), out->size(), raw.data(), raw.size());
  if (ZSTD_isError(n)) return false;
  out->resize(n);
  return true;
}

bool Assemble(const Streams& streams, int level, std::string* out) {
  std::string control, diff, literal;
  if (!Compress(streams.control, level, kStreamWindowLog, &control) ||
      !Compress(streams.diff, level, kStreamWindowLog, &diff) ||
      !Compress(streams.literal, level, kWindowLog, &literal)) {
    return false;
  }
  JoinStreams(control, diff, literal, out);
  return true;
}

}  // namespace

namespace {

// Each part one frame with its old space as the prefix, as zstd codes a file against
// another; for the small files of a tree, often smaller than copies and diffs.
bool EncodeFrames(const std::vector<EncodePart>& parts, int level, std::string* out) {
  out->clear();
  DeltaOptions options;
  options.level = level;
  std::string frame;
  for (const EncodePart& part : parts) {
    const std::string_view prefix = part.index ? part.index->old() : std::string_view();
    if (!EncodeZstd(prefix, part.target, options, &frame)) return false;
    *out += frame;
  }
  return true;
}

bool EncodeCopies(const std::vector<EncodePart>& parts, int level, std::string* out);

}  // namespace

bool EncodeChunk(const std::vector<EncodePart>& parts, int level, bool frames, std::string* out,
                 ChunkMethod* method) {
  *method = ChunkMethod::kCopies;
  if (!EncodeCopies(parts, level, out)) return false;
  if (!frames) return true;
  std::string framed;
  uint64_t size = 0;
  for (const EncodePart& part : parts) size += part.target.size();
  if (!EncodeFrames(parts, level, &framed)) return false;
  if (framed.size() < out->size() && framed.size() <= ChunkDataBound(size)) {
    *out = std::move(framed);
    *method = ChunkMethod::kFrames;
  }
  return true;
}

namespace {

bool EncodeCopies(const std::vector<EncodePart>& parts, int level, std::string* out) {
  Streams streams;
  DiffWriter diff(&streams.diff);
  uint64_t size = 0;
  for (const EncodePart& part : parts) {
    size += part.target.size();
    if (part.index && !part.index->old().empty()) {
      EncodePartInto(*part.index, part.target, &streams, &diff);
    } else if (!part.target.empty()) {
      PutTriple(&streams, 0, part.target.size(), 0);
      streams.literal += part.target;
    }
  }
  diff.Finish();
  bool fits = streams.control.size() <= ChunkStreamBound(size) &&
              streams.diff.size() <= ChunkStreamBound(size);
  if (fits) {
    if (!Assemble(streams, level, out)) return false;
    fits = out->size() <= ChunkDataBound(size);
  }
  if (fits) return true;
  // Never in practice: all new bytes as literals, which always fits the bounds.
  Streams plain;
  for (const EncodePart& part : parts) {
    if (part.target.empty()) continue;
    PutTriple(&plain, 0, part.target.size(), 0);
    plain.literal += part.target;
  }
  return Assemble(plain, level, out);
}

}  // namespace

namespace {

// Decodes one frame whole into *out; an empty frame is an empty stream.
bool DecodeFrame(ZSTD_DCtx* dctx, std::string_view frame, uint64_t bound, int window_log_max,
                 std::string* out) {
  out->clear();
  if (frame.empty()) return true;
  const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size == 0 ||
      size > bound || ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size()) {
    return false;
  }
  ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);
  ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, window_log_max);
  out->resize(static_cast<size_t>(size));
  const size_t n = ZSTD_decompressDCtx(dctx, out->data(), out->size(), frame.data(), frame.size());
  return !ZSTD_isError(n) && n == size;
}

// Walks the diff runs along the copied bytes.
class DiffReader {
 public:
  explicit DiffReader(std::string_view runs) : in_(runs) { Next(); }

  bool ok() const { return ok_; }
  // All runs used, none beyond `copied` bytes.
  bool Done(uint64_t copied) const { return ok_ && in_.AtEnd() && left_ == 0 && end_ <= copied; }

  // Adds the differences of copied bytes [at, at + size) to out (null: only passes them).
  void Apply(uint64_t at, uint64_t size, uint8_t* out) {
    while (ok_ && left_ && start_ < at + size) {
      const uint64_t n = std::min<uint64_t>(left_, at + size - start_);
      if (out) {
        uint8_t* to = out + (start_ - at);
        for (uint64_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(to[i] + bytes_[i]);
      }
      start_ += n;
      bytes_ += n;
      left_ -= n;
      if (!left_) Next();
    }
  }

 private:
  void Next() {
    if (in_.AtEnd()) return;
    const uint64_t skip = in_.Varint();
    const uint64_t count = in_.Varint();
    if (!in_.ok() || count == 0 || skip > (uint64_t{1} << 40)) {
      ok_ = false;
      return;
    }
    const std::string_view bytes =
        in_.Bytes(static_cast<size_t>(std::min<uint64_t>(count, SIZE_MAX)));
    if (!in_.ok()) {
      ok_ = false;
      return;
    }
    start_ = end_ + skip;
    end_ = start_ + count;
    bytes_ = reinterpret_cast<const uint8_t*>(bytes.data());
    left_ = count;
  }

  ByteReader in_;
  bool ok_ = true;
  uint64_t start_ = 0, end_ = 0, left_ = 0;
  const uint8_t* bytes_ = nullptr;
};

}  // namespace

ChunkDecoder::ChunkDecoder() : dctx_(ZSTD_createDCtx()) {}
ChunkDecoder::~ChunkDecoder() { ZSTD_freeDCtx(static_cast<ZSTD_DCtx*>(dctx_)); }

bool ChunkDecoder::DecodeFrames(std::string_view data, const std::vector<DecodePart>& parts,
                                uint8_t* out, size_t size, ChunkFailure* failure) {
  auto* dctx = static_cast<ZSTD_DCtx*>(dctx_);
  size_t produced = 0;
  for (size_t p = 0; p < parts.size(); ++p) {
    failure->part = p;
    const DecodePart& part = parts[p];
    if (part.length > size - produced) return false;
    const size_t frame = ZSTD_findFrameCompressedSize(data.data(), data.size());
    if (ZSTD_isError(frame)) return false;
    if (part.old) {
      const uint64_t old_size = part.old->Size();
      if (old_size > kMaxFramePrefix) return false;
      prefix_.resize(static_cast<size_t>(old_size));
      if (old_size) {
        if (int error = part.old->Read(0, prefix_.data(), prefix_.size())) {
          failure->read_error = error;
          return false;
        }
      }
      ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);
      ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, kWindowLog);
      if (ZSTD_getFrameContentSize(data.data(), frame) != part.length ||
          (!prefix_.empty() &&
           ZSTD_isError(ZSTD_DCtx_refPrefix(dctx, prefix_.data(), prefix_.size())))) {
        return false;
      }
      const size_t n = ZSTD_decompressDCtx(dctx, out + produced, static_cast<size_t>(part.length),
                                           data.data(), frame);
      if (ZSTD_isError(n) || n != part.length) return false;
      part.old->Release();
    } else if (ZSTD_getFrameContentSize(data.data(), frame) != part.length) {
      return false;
    }
    data.remove_prefix(frame);
    produced += static_cast<size_t>(part.length);
  }
  return produced == size && data.empty();
}

bool ChunkDecoder::Decode(std::string_view data, ChunkMethod method,
                          const std::vector<DecodePart>& parts, uint8_t* out, size_t size,
                          ChunkFailure* failure) {
  *failure = ChunkFailure();
  auto* dctx = static_cast<ZSTD_DCtx*>(dctx_);
  if (!dctx) return false;
  if (method == ChunkMethod::kFrames) return DecodeFrames(data, parts, out, size, failure);
  std::string_view frames[3];
  if (!SplitStreams(data, frames) ||
      !DecodeFrame(dctx, frames[0], ChunkStreamBound(size), kStreamWindowLog, &control_) ||
      !DecodeFrame(dctx, frames[1], ChunkStreamBound(size), kStreamWindowLog, &diff_) ||
      !DecodeFrame(dctx, frames[2], size, kWindowLog, &literal_)) {
    return false;
  }

  ByteReader triples(control_);
  DiffReader diff(diff_);
  uint64_t copied = 0, literal_used = 0;
  size_t produced = 0;
  for (size_t p = 0; p < parts.size(); ++p) {
    const DecodePart& part = parts[p];
    failure->part = p;
    OldSpace* old = part.old;
    const uint64_t old_size = old ? old->Size() : 0;
    const size_t end = produced + static_cast<size_t>(part.length);
    if (part.length > size - produced) return false;
    int64_t old_pos = 0;
    while (produced < end) {
      const uint64_t add = triples.Varint();
      const uint64_t extra = triples.Varint();
      const int64_t seek = UnZigZag(triples.Varint());
      if (!triples.ok() || add > end - produced || extra > end - produced - add ||
          extra > literal_.size() - literal_used) {
        return false;
      }
      if (add) {
        if (old_pos < 0 || static_cast<uint64_t>(old_pos) > old_size ||
            add > old_size - static_cast<uint64_t>(old_pos)) {
          // A skipped part has no old data to check against: only the new digest of
          // a file that is produced depends on these bytes.
          if (old) return false;
        } else if (old) {
          if (int error = old->Read(static_cast<uint64_t>(old_pos), out + produced,
                                    static_cast<size_t>(add))) {
            failure->read_error = error;
            return false;
          }
        }
        diff.Apply(copied, add, old ? out + produced : nullptr);
        if (!diff.ok()) return false;
        copied += add;
        produced += add;
        old_pos += static_cast<int64_t>(add);
      }
      if (extra) {
        if (old) std::memcpy(out + produced, literal_.data() + literal_used, extra);
        literal_used += extra;
        produced += extra;
      }
      if (seek > int64_t{1} << 62 || seek < -(int64_t{1} << 62)) return false;
      old_pos += seek;
      if (old_pos > int64_t{1} << 62 || old_pos < -(int64_t{1} << 62)) return false;
    }
    if (old) old->Release();
  }
  return produced == size && triples.AtEnd() && literal_used == literal_.size() &&
         diff.Done(copied);
}

}  // namespace vxpatch
