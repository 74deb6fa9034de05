// Version 2 chunks. The match search and the extension of approximate matches follow
// bsdiff 4.3 (Colin Percival), with a hash index of the whole old data in place of
// its suffix array; the bytes that differ within a match are kept as sparse runs.
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>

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

// One part against its old data, as bsdiff does, appending to the streams.
void EncodePartInto(const MatchIndex& index, std::string_view target_text, Streams* streams,
                    DiffWriter* diff) {
  const auto* old = reinterpret_cast<const uint8_t*>(index.old().data());
  const auto* target = reinterpret_cast<const uint8_t*>(target_text.data());
  const int64_t old_size = static_cast<int64_t>(index.old().size());
  const int64_t new_size = static_cast<int64_t>(target_text.size());
  const uint64_t budget = 64 * static_cast<uint64_t>(new_size) + (uint64_t{1} << 24);
  uint64_t work = 0;

  int64_t scan = 0, len = 0, pos = 0;
  int64_t last_scan = 0, last_pos = 0, last_offset = 0;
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

  while (scan < new_size) {
    int64_t old_score = 0;
    int64_t scsc = scan += len;
    for (; scan < new_size; ++scan) {
      uint64_t found = 0;
      const uint64_t hint = static_cast<uint64_t>(scan + last_offset);
      len = static_cast<int64_t>(index.Search(target + scan, static_cast<size_t>(new_size - scan),
                                              hint, &found, &work, budget));
      pos = static_cast<int64_t>(found);
      for (; scsc < scan + len; ++scsc) {
        if (scsc + last_offset < old_size && old[scsc + last_offset] == target[scsc]) ++old_score;
      }
      if ((len == old_score && len != 0) || len > old_score + 8) break;
      if (scan + last_offset < old_size && old[scan + last_offset] == target[scan]) --old_score;
    }
    if (len == old_score && scan != new_size) continue;

    // Extend the previous match forward and this one backward while they hold more
    // than half their bytes, then split any overlap where it scores best.
    int64_t s = 0, best = 0, len_forward = 0;
    for (int64_t i = 0; last_scan + i < scan && last_pos + i < old_size;) {
      if (old[last_pos + i] == target[last_scan + i]) ++s;
      ++i;
      if (s * 2 - i > best * 2 - len_forward) {
        best = s;
        len_forward = i;
      }
    }
    int64_t len_back = 0;
    if (scan < new_size) {
      s = 0;
      best = 0;
      for (int64_t i = 1; scan >= last_scan + i && pos >= i; ++i) {
        if (old[pos - i] == target[scan - i]) ++s;
        if (s * 2 - i > best * 2 - len_back) {
          best = s;
          len_back = i;
        }
      }
    }
    if (last_scan + len_forward > scan - len_back) {
      const int64_t overlap = (last_scan + len_forward) - (scan - len_back);
      s = 0;
      best = 0;
      int64_t len_split = 0;
      for (int64_t i = 0; i < overlap; ++i) {
        if (target[last_scan + len_forward - overlap + i] ==
            old[last_pos + len_forward - overlap + i]) {
          ++s;
        }
        if (target[scan - len_back + i] == old[pos - len_back + i]) --s;
        if (s > best) {
          best = s;
          len_split = i + 1;
        }
      }
      len_forward += len_split - overlap;
      len_back -= len_split;
    }

    diff->Add(target + last_scan, old + last_pos, static_cast<size_t>(len_forward));
    const int64_t extra_length = (scan - len_back) - (last_scan + len_forward);
    streams->literal.append(reinterpret_cast<const char*>(target + last_scan + len_forward),
                            static_cast<size_t>(extra_length));
    emit(static_cast<uint64_t>(len_forward), static_cast<uint64_t>(extra_length),
         (pos - len_back) - (last_pos + len_forward));

    last_scan = scan - len_back;
    last_pos = pos - len_back;
    last_offset = pos - scan;
  }
  if (have_triple) PutTriple(streams, held_add, held_extra, held_seek);
}

struct CCtxFree {
  void operator()(ZSTD_CCtx* cctx) const { ZSTD_freeCCtx(cctx); }
};

int CeilLog2(uint64_t value) {
  int log = 0;
  while ((uint64_t{1} << log) < value) ++log;
  return log;
}

// One zstd frame of `raw` (nothing for empty input).
bool Compress(const std::string& raw, int level, int window_log_max, std::string* out) {
  out->clear();
  if (raw.empty()) return true;
  thread_local std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) return false;
  ZSTD_CCtx* c = cctx.get();
  ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, std::clamp(CeilLog2(raw.size()), 10, window_log_max));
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
  out->clear();
  PutVarint(out, control.size());
  PutVarint(out, diff.size());
  *out += control;
  *out += diff;
  *out += literal;
  return true;
}

}  // namespace

bool EncodeChunk(const std::vector<EncodePart>& parts, int level, std::string* out) {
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

bool ChunkDecoder::Decode(std::string_view data, const std::vector<DecodePart>& parts, uint8_t* out,
                          size_t size, ChunkFailure* failure) {
  *failure = ChunkFailure();
  auto* dctx = static_cast<ZSTD_DCtx*>(dctx_);
  if (!dctx) return false;
  ByteReader header(data);
  const uint64_t control_size = header.Varint();
  const uint64_t diff_size = header.Varint();
  if (!header.ok()) return false;
  const std::string_view rest = data.substr(header.position());
  if (control_size > rest.size() || diff_size > rest.size() - control_size) return false;
  if (!DecodeFrame(dctx, rest.substr(0, control_size), ChunkStreamBound(size), kStreamWindowLog,
                   &control_) ||
      !DecodeFrame(dctx, rest.substr(control_size, diff_size), ChunkStreamBound(size),
                   kStreamWindowLog, &diff_) ||
      !DecodeFrame(dctx, rest.substr(control_size + diff_size), size, kWindowLog, &literal_)) {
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
