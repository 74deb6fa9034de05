#include "vxpatch/format.h"

#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "varint.h"
#include "vxpatch/paths.h"

namespace vxpatch {

namespace {

constexpr size_t kChecksumChunk = size_t{1} << 20;
constexpr int kIndexLevel = 19;

Status Invalid(std::string_view what, std::string_view path = {}) {
  return Fail(kInvalidPatch, what, path);
}

bool ValidOp(uint8_t op) { return op >= 1 && op <= 5; }

// Checks one entry's fields and segment layout; `data_start` is where its data begins.
Status CheckSegments(Entry* entry, uint64_t* data_cursor, uint64_t data_end) {
  if (entry->segments.empty() != (entry->new_size == 0)) {
    return Invalid("segments do not match the new size", entry->path);
  }
  uint64_t produced = 0;
  for (Segment& segment : entry->segments) {
    if (segment.method != Method::kZstd && segment.method != Method::kSuffix) {
      return Invalid("unknown delta method", entry->path);
    }
    if (segment.new_length == 0 || segment.new_length > entry->new_size - produced) {
      return Invalid("segment sizes do not match the new size", entry->path);
    }
    produced += segment.new_length;
    if (entry->op == Op::kAdd) {
      if (segment.method != Method::kZstd || segment.old_offset || segment.old_length) {
        return Invalid("added file refers to an old file", entry->path);
      }
    } else if (segment.old_offset > entry->old_size ||
               segment.old_length > entry->old_size - segment.old_offset) {
      return Invalid("segment reaches beyond the old file", entry->path);
    }
    if (segment.old_length > kWindowSize || segment.new_length > kWindowSize - segment.old_length) {
      return Invalid("segment larger than the delta window", entry->path);
    }
    if (segment.data_length == 0 ||
        segment.data_length > SegmentDataBound(segment.method, segment.new_length) ||
        segment.data_length > data_end - *data_cursor) {
      return Invalid("segment data size out of range", entry->path);
    }
    segment.data_offset = *data_cursor;
    *data_cursor += segment.data_length;
  }
  if (produced != entry->new_size) return Invalid("segment sizes do not match", entry->path);
  return {};
}

// Paths must name distinct files and folders, and no file may stand where another
// entry needs a folder, nor may anything be created inside a folder being deleted.
Status CheckPaths(const std::vector<Entry>& entries) {
  std::unordered_map<std::string, Op> by_path;
  by_path.reserve(entries.size() * 2);
  for (const Entry& entry : entries) {
    if (!by_path.emplace(FoldCase(entry.path), entry.op).second) {
      return Invalid("path named twice", entry.path);
    }
  }
  for (const Entry& entry : entries) {
    std::string folded = FoldCase(entry.path);
    for (std::string_view parent = ParentOf(folded); !parent.empty(); parent = ParentOf(parent)) {
      auto found = by_path.find(std::string(parent));
      if (found == by_path.end()) continue;
      const Op op = found->second;
      const bool creates = entry.op != Op::kDeleteFile && entry.op != Op::kDeleteFolder;
      if (op == Op::kChange || op == Op::kAdd || op == Op::kDeleteFile ||
          (op == Op::kDeleteFolder && creates)) {
        return Invalid("path runs through a file or a deleted folder", entry.path);
      }
    }
  }
  return {};
}

std::string CompressIndex(const std::string& raw) {
  std::string stored(ZSTD_compressBound(raw.size()), '\0');
  const size_t n = ZSTD_compress(stored.data(), stored.size(), raw.data(), raw.size(), kIndexLevel);
  if (ZSTD_isError(n)) return {};
  stored.resize(n);
  return stored;
}

}  // namespace

int MemorySource::ReadAt(uint64_t offset, void* buffer, size_t size) {
  if (offset > bytes_.size() || size > bytes_.size() - offset) return EIO;
  if (size) std::memcpy(buffer, bytes_.data() + offset, size);
  return 0;
}

uint64_t SegmentDataBound(Method method, uint64_t new_length) {
  const uint64_t bound = ZSTD_compressBound(static_cast<size_t>(new_length)) + 64;
  return method == Method::kSuffix ? 2 * bound + (uint64_t{1} << 20) : bound;
}

std::string EncodeIndex(const std::vector<Entry>& entries) {
  std::string raw;
  PutVarint(&raw, entries.size());
  for (const Entry& entry : entries) {
    raw.push_back(static_cast<char>(entry.op));
    raw.push_back(static_cast<char>(entry.flags));
    PutVarint(&raw, entry.path.size());
    raw += entry.path;
    if (entry.HasOld()) {
      PutVarint(&raw, entry.old_size);
      raw.append(reinterpret_cast<const char*>(entry.old_sha.data()), entry.old_sha.size());
    }
    if (entry.HasNew()) {
      PutVarint(&raw, entry.new_size);
      raw.append(reinterpret_cast<const char*>(entry.new_sha.data()), entry.new_sha.size());
      PutVarint(&raw, entry.segments.size());
      for (const Segment& segment : entry.segments) {
        raw.push_back(static_cast<char>(segment.method));
        PutVarint(&raw, segment.old_offset);
        PutVarint(&raw, segment.old_length);
        PutVarint(&raw, segment.new_length);
        PutVarint(&raw, segment.data_length);
      }
    }
  }
  return raw;
}

Status DecodeIndex(std::string_view raw, uint64_t data_start, uint64_t data_size,
                   std::vector<Entry>* entries) {
  entries->clear();
  ByteReader in(raw);
  const uint64_t count = in.Varint();
  if (!in.ok() || count > kMaxEntries) return Invalid("bad entry count");
  const uint64_t data_end = data_start + data_size;
  uint64_t cursor = data_start;
  for (uint64_t i = 0; i < count; ++i) {
    Entry entry;
    const uint8_t op = in.Byte();
    entry.flags = in.Byte();
    const uint64_t path_length = in.Varint();
    if (!in.ok() || !ValidOp(op) || path_length > kMaxPathLength) return Invalid("bad entry");
    entry.op = static_cast<Op>(op);
    std::string_view stored = in.Bytes(path_length);
    entry.path = NormalPatchPath(stored);
    if (entry.path.empty()) return Invalid("refused path", in.ok() ? stored : "");
    if ((entry.flags & ~kFlagExecutable) || (entry.flags && !entry.HasNew())) {
      return Invalid("bad entry flags", entry.path);
    }
    if (entry.HasOld()) {
      entry.old_size = in.Varint();
      std::string_view sha = in.Bytes(32);
      if (in.ok()) std::memcpy(entry.old_sha.data(), sha.data(), 32);
    }
    if (entry.HasNew()) {
      entry.new_size = in.Varint();
      std::string_view sha = in.Bytes(32);
      if (in.ok()) std::memcpy(entry.new_sha.data(), sha.data(), 32);
      const uint64_t segments = in.Varint();
      // Every segment takes at least five bytes of the index.
      if (!in.ok() || segments > raw.size() / 5) return Invalid("bad segment count", entry.path);
      entry.segments.resize(segments);
      for (Segment& segment : entry.segments) {
        segment.method = static_cast<Method>(in.Byte());
        segment.old_offset = in.Varint();
        segment.old_length = in.Varint();
        segment.new_length = in.Varint();
        segment.data_length = in.Varint();
      }
    }
    if (!in.ok()) return Invalid("truncated index", entry.path);
    if (entry.old_size > kMaxFileSize || entry.new_size > kMaxFileSize) {
      return Invalid("file size out of range", entry.path);
    }
    if (entry.HasNew()) {
      Status status = CheckSegments(&entry, &cursor, data_end);
      if (!status.ok()) return status;
    }
    entries->push_back(std::move(entry));
  }
  if (!in.AtEnd()) return Invalid("trailing bytes in the index");
  if (cursor != data_end) return Invalid("data area does not match the index");
  return CheckPaths(*entries);
}

Status ReadPatch(PatchSource& source, PatchIndex* index, const ReadOptions& options) {
  const uint64_t size = source.Size();
  if (size < kPreludeSize + kTrailerSize) return Invalid("truncated patch file");
  unsigned char prelude[kPreludeSize];
  if (int error = source.ReadAt(0, prelude, sizeof prelude)) {
    return Fail(kPatchUnreadable, WithErrno("cannot read the patch file", error));
  }
  if (std::memcmp(prelude, kMagic, sizeof kMagic) != 0) return Invalid("not a patch file");
  index->version = static_cast<uint32_t>(GetFixed(prelude + 8, 4));
  if (index->version != kFormatVersion || GetFixed(prelude + 12, 4) != 0) {
    return Fail(kIncompatibleFormat,
                "patch format version " + std::to_string(index->version) + " is not supported");
  }
  unsigned char trailer[kTrailerSize];
  if (int error = source.ReadAt(size - kTrailerSize, trailer, sizeof trailer)) {
    return Fail(kPatchUnreadable, WithErrno("cannot read the patch file", error));
  }
  const uint64_t index_offset = GetFixed(trailer, 8);
  const uint64_t index_length = GetFixed(trailer + 8, 8);
  if (index_offset < kPreludeSize || index_offset > size - kTrailerSize ||
      index_length != size - kTrailerSize - index_offset ||
      index_length > ZSTD_compressBound(kMaxIndexSize)) {
    return Invalid("truncated or damaged patch file");
  }
  if (options.verify_checksum) {
    Sha256 sha;
    std::string chunk(kChecksumChunk, '\0');
    for (uint64_t offset = 0; offset < size - 32;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - 32 - offset));
      if (int error = source.ReadAt(offset, chunk.data(), n)) {
        return Fail(kPatchUnreadable, WithErrno("cannot read the patch file", error));
      }
      sha.Update(chunk.data(), n);
      offset += n;
    }
    if (sha.Finish() != *reinterpret_cast<const Sha256Digest*>(trailer + 16)) {
      return Invalid("checksum mismatch");
    }
  }
  std::string stored(static_cast<size_t>(index_length), '\0');
  if (int error = source.ReadAt(index_offset, stored.data(), stored.size())) {
    return Fail(kPatchUnreadable, WithErrno("cannot read the patch file", error));
  }
  const unsigned long long raw_size = ZSTD_getFrameContentSize(stored.data(), stored.size());
  if (raw_size == ZSTD_CONTENTSIZE_ERROR || raw_size == ZSTD_CONTENTSIZE_UNKNOWN ||
      raw_size > kMaxIndexSize ||
      ZSTD_findFrameCompressedSize(stored.data(), stored.size()) != stored.size()) {
    return Invalid("damaged index");
  }
  std::string raw(static_cast<size_t>(raw_size), '\0');
  const size_t got = ZSTD_decompress(raw.data(), raw.size(), stored.data(), stored.size());
  if (ZSTD_isError(got) || got != raw.size()) return Invalid("damaged index");
  return DecodeIndex(raw, kPreludeSize, index_offset - kPreludeSize, &index->entries);
}

PatchWriter::PatchWriter(Sink sink, uint32_t version) : sink_(std::move(sink)) {
  std::string prelude(kMagic, sizeof kMagic);
  PutFixed32(&prelude, version);
  PutFixed32(&prelude, 0);
  Put(prelude.data(), prelude.size());
}

int PatchWriter::Put(const void* data, size_t size) {
  if (error_ || !size) return error_;
  sha_.Update(data, size);
  written_ += size;
  error_ = sink_(data, size);
  return error_;
}

int PatchWriter::AddData(const void* data, size_t size) { return Put(data, size); }

int PatchWriter::Finish(const std::vector<Entry>& entries) {
  if (error_) return error_;
  uint64_t expected = 0;
  for (const Entry& entry : entries) {
    for (const Segment& segment : entry.segments) expected += segment.data_length;
  }
  if (expected != written_ - kPreludeSize) return error_ = EINVAL;
  const std::string stored = CompressIndex(EncodeIndex(entries));
  if (stored.empty()) return error_ = ENOMEM;
  std::string trailer;
  PutFixed64(&trailer, written_);
  PutFixed64(&trailer, stored.size());
  Put(stored.data(), stored.size());
  Put(trailer.data(), trailer.size());
  const Sha256Digest digest = sha_.Finish();
  if (error_) return error_;
  error_ = sink_(digest.data(), digest.size());
  return error_;
}

std::string AssemblePatch(std::string_view data, const std::vector<Entry>& entries,
                          uint32_t version) {
  std::string out(kMagic, sizeof kMagic);
  PutFixed32(&out, version);
  PutFixed32(&out, 0);
  out += data;
  const std::string stored = CompressIndex(EncodeIndex(entries));
  const uint64_t index_offset = out.size();
  out += stored;
  PutFixed64(&out, index_offset);
  PutFixed64(&out, stored.size());
  out.append(32, '\0');
  ResealPatch(&out);
  return out;
}

void ResealPatch(std::string* patch) {
  if (patch->size() < 32) return;
  const Sha256Digest digest = Sha256Of(patch->data(), patch->size() - 32);
  std::memcpy(patch->data() + patch->size() - 32, digest.data(), 32);
}

}  // namespace vxpatch
