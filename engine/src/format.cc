/*
 * Reads, checks and writes the patch container: a fixed prelude, the data area, a zstd-compressed
 * index, and a trailer with the index's offset and length and a SHA-256 of all that precedes it.
 * ReadPatch checks the prelude and the trailer first, then unpacks the index and hands it to
 * DecodeIndex, which picks the decoder by version. The index stores only data lengths, so both
 * decoders derive offsets with a cursor that starts after the prelude and must end exactly where
 * the index begins. PatchWriter works the other way round: data goes out first, in index order,
 * and Finish appends the index that describes it.
 */
#include "vxpatch/format.h"

#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "exe_transform.h"
#include "varint.h"
#include "vxpatch/paths.h"

namespace vxpatch {

// Declared ahead of its definition because DecodeIndexV2 needs it for the frame prefix limit.
uint64_t OldSpaceSize(const PatchIndex& index, const Entry& entry);

namespace {

// Buffer size for hashing, so that verifying a patch takes the same memory however large the patch
// is.
constexpr size_t kChecksumChunk = size_t{1} << 20;
constexpr int kIndexLevel = 19;

Status Invalid(std::string_view what, std::string_view path = {}) {
  return Fail(kInvalidPatch, what, path);
}

// Keeps the later cast to Op within 1 to 5. CheckPaths relies on this too, since it uses 6 and 7
// as markers of its own in the same byte.
bool ValidOp(uint8_t op) { return op >= 1 && op <= 5; }

// Checks one entry's fields and segment layout; `data_start` is where its data begins.
Status CheckSegments(Entry* entry, uint64_t* data_cursor, uint64_t data_end) {
  // An empty new file has no segments and any other has at least one.
  if (entry->segments.empty() != (entry->new_size == 0)) {
    return Invalid("segments do not match the new size", entry->path);
  }
  uint64_t produced = 0;
  for (Segment& segment : entry->segments) {
    if (segment.method != Method::kZstd && segment.method != Method::kSuffix) {
      return Invalid("unknown delta method", entry->path);
    }
    // Compared with what is still to be produced, so nothing can wrap: with a new_size of 100 and
    // 60 produced, a segment of 41 is refused. The comparisons below subtract from the limit for
    // the same reason.
    if (segment.new_length == 0 || segment.new_length > entry->new_size - produced) {
      return Invalid("segment sizes do not match the new size", entry->path);
    }
    produced += segment.new_length;
    // An added file has no old bytes, so its segments must be plain zstd with offset and length
    // zero. For other entries the offset is checked before it is subtracted from old_size.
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
    // The offset is derived, not stored: with the cursor at 16, segments of 100 and 50 data bytes
    // start at 16 and 116. The cursor belongs to the caller and runs on into the next entry.
    segment.data_offset = *data_cursor;
    *data_cursor += segment.data_length;
  }
  // The loop already refuses too much output, so this catches segments that add up to too little.
  if (produced != entry->new_size) return Invalid("segment sizes do not match", entry->path);
  return {};
}

}  // namespace

// Paths must name distinct files and folders, and no file may stand where another
// entry needs a folder, nor may anything be created inside a folder being deleted.
// A reference names a file that no entry touches: neither it nor a folder it lies in
// is named by an entry, and nothing lies below it. Every name, and every folder on the
// way (once), counts against the name limits.
Status CheckPaths(const std::vector<Entry>& entries, const std::vector<Reference>& references) {
  constexpr uint8_t kReference = 6, kOnTheWay = 7;  // beside the operations 1 to 5
  if (entries.size() + references.size() > kMaxNames) return Invalid("too many names");
  std::unordered_map<std::string, uint8_t> names;  // folded path -> what it is
  names.reserve(entries.size() + references.size());
  uint64_t bytes = 0;
  for (const Entry& entry : entries) {
    bytes += entry.path.size();
    // Keys are folded paths, so two spellings that fold alike count as the same name and the
    // second is refused.
    if (!names.emplace(FoldCase(entry.path), static_cast<uint8_t>(entry.op)).second) {
      return Invalid("path named twice", entry.path);
    }
  }
  for (const Reference& reference : references) {
    bytes += reference.path.size();
    // The entries are already in the map, so a clash with one of them fails here, as does a
    // reference listed twice.
    if (!names.emplace(FoldCase(reference.path), kReference).second) {
      return Invalid("reference to a file the patch changes", reference.path);
    }
  }
  if (bytes > kMaxNameBytes) return Invalid("names too long together");
  // What lies on the way to `path`; `fits` says whether each thing found there may.
  const auto walk = [&](const std::string& path, const auto& fits) -> Status {
    const std::string folded = FoldCase(path);
    // Climbs from the nearest folder to the topmost. The views point into `folded`, which lives as
    // long as the walk.
    for (std::string_view parent = ParentOf(folded); !parent.empty(); parent = ParentOf(parent)) {
      // emplace leaves an existing name as it is, so found->second is either what an entry or
      // reference put there or kOnTheWay. Only a newly added folder counts against the limits, so
      // a folder shared by many files is charged once.
      const auto [found, added] = names.emplace(std::string(parent), kOnTheWay);
      if (added && ((bytes += parent.size()) > kMaxNameBytes || names.size() > kMaxNames)) {
        return Invalid(bytes > kMaxNameBytes ? "names too long together" : "too many names");
      }
      if (!fits(found->second)) {
        return Invalid("path runs through a file or a deleted folder", path);
      }
    }
    return {};
  };
  // The walks must wait until every entry and reference is in the map. Otherwise a folder could be
  // recorded as kOnTheWay before its own entry came, and that entry would be refused as named
  // twice.
  for (const Reference& reference : references) {
    Status status = walk(reference.path, [](uint8_t on) { return on == kOnTheWay; });
    if (!status.ok()) return status;
  }
  for (const Entry& entry : entries) {
    // With "a" being deleted, deleting "a/b" is accepted but creating or changing "a/b" is not. A
    // parent that is a file or a reference fits neither case.
    const bool creates = entry.op != Op::kDeleteFile && entry.op != Op::kDeleteFolder;
    Status status = walk(entry.path, [creates](uint8_t on) {
      return on == kOnTheWay || on == static_cast<uint8_t>(Op::kCreateFolder) ||
             (on == static_cast<uint8_t>(Op::kDeleteFolder) && !creates);
    });
    if (!status.ok()) return status;
  }
  return {};
}

namespace {

// Returns an empty string on failure, which cannot be mistaken for a result because a zstd frame
// is never empty. The one-shot call also records the content size in the frame, which ReadPatch
// insists on.
std::string CompressIndex(const std::string& raw) {
  std::string stored(ZSTD_compressBound(raw.size()), '\0');
  const size_t n = ZSTD_compress(stored.data(), stored.size(), raw.data(), raw.size(), kIndexLevel);
  if (ZSTD_isError(n)) return {};
  stored.resize(n);
  return stored;
}

// Fields carry no tags, so their order must match DecodeIndexV1 exactly. Digests are stored whole
// here, and segments without their data offsets, which the decoder works out.
std::string EncodeIndexV1(const std::vector<Entry>& entries) {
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

// The operation, flags and path that start an entry in every version.
Status ReadEntryHead(ByteReader& in, uint32_t version, Entry* entry) {
  // The head is read in one go and tested once, which relies on ByteReader remembering a failed
  // read.
  const uint8_t op = in.Byte();
  entry->flags = in.Byte();
  const uint64_t path_length = in.Varint();
  if (!in.ok() || !ValidOp(op) || path_length > kMaxPathLength) return Invalid("bad entry");
  entry->op = static_cast<Op>(op);
  std::string_view stored = in.Bytes(path_length);
  // The entry keeps the normalised path, not the stored bytes; an empty result means the path was
  // refused.
  entry->path = NormalPatchPath(stored);
  if (entry->path.empty()) return Invalid("refused path", in.ok() ? stored : "");
  if (NamesEngineFile(entry->path)) return Invalid("a name of the engine's own", entry->path);
  // The transform flag exists from version 3 on, so in an older index it counts as an unknown bit.
  // Flags need an entry with a new file, and the transform needs a changed one, because it works
  // on that file's old bytes.
  const uint8_t known = version >= 3 ? kFlagExecutable | kFlagTransform : kFlagExecutable;
  if ((entry->flags & ~known) || (entry->flags && !entry->HasNew()) ||
      ((entry->flags & kFlagTransform) && entry->op != Op::kChange)) {
    return Invalid("bad entry flags", entry->path);
  }
  return {};
}

// Counts are checked against the size of the index before they lead to an allocation, so a short
// index cannot ask for a huge one. Paths are checked last, once all entries are known.
Status DecodeIndexV1(std::string_view raw, uint64_t data_start, uint64_t data_size,
                     std::vector<Entry>* entries) {
  entries->clear();
  ByteReader in(raw);
  const uint64_t count = in.Varint();
  // Every entry takes at least four bytes of the index.
  if (!in.ok() || count > kMaxNames || count > raw.size() / 4) return Invalid("bad entry count");
  entries->reserve(static_cast<size_t>(count));
  const uint64_t data_end = data_start + data_size;
  uint64_t cursor = data_start, segments_total = 0;
  for (uint64_t i = 0; i < count; ++i) {
    Entry entry;
    Status status = ReadEntryHead(in, 1, &entry);
    if (!status.ok()) return status;
    if (entry.HasOld()) {
      entry.old_size = in.Varint();
      std::string_view sha = in.Bytes(32);
      // Copies only if the digest was really there; a failed read is reported by one of the ok()
      // checks that follow.
      if (in.ok()) std::memcpy(entry.old_sha.data(), sha.data(), 32);
    }
    if (entry.HasNew()) {
      entry.new_size = in.Varint();
      std::string_view sha = in.Bytes(32);
      if (in.ok()) std::memcpy(entry.new_sha.data(), sha.data(), 32);
      const uint64_t segments = in.Varint();
      // Every segment takes at least five bytes of the index.
      if (!in.ok() || segments > raw.size() / 5 || segments > kMaxSegments - segments_total) {
        return Invalid("bad segment count", entry.path);
      }
      // The segment limit holds for all entries together, so each count is checked against what
      // earlier entries left over.
      segments_total += segments;
      entry.segments.resize(segments);
      for (Segment& segment : entry.segments) {
        // The cast takes any byte; CheckSegments refuses methods it does not know.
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
      status = CheckSegments(&entry, &cursor, data_end);
      if (!status.ok()) return status;
    }
    entries->push_back(std::move(entry));
  }
  if (!in.AtEnd()) return Invalid("trailing bytes in the index");
  // Together with the checks on each segment, this means every byte of the data area belongs to
  // exactly one segment, with no gaps.
  if (cursor != data_end) return Invalid("data area does not match the index");
  return CheckPaths(*entries, {});
}

// Stores only the first `size` bytes of the digest.
void PutDigest(std::string* raw, const Sha256Digest& digest, size_t size) {
  raw->append(reinterpret_cast<const char*>(digest.data()), size);
}

// The counterpart of PutDigest. Bytes past `size` become zero, so a digest read back this way
// matches a freshly computed one only over its first `size` bytes.
bool GetDigest(ByteReader& in, Sha256Digest* digest, size_t size) {
  std::string_view bytes = in.Bytes(size);
  if (!in.ok()) return false;
  digest->fill(0);
  std::memcpy(digest->data(), bytes.data(), size);
  return true;
}

// Serves versions 2 and 3, which differ here only in the method byte of a chunk. References come
// first because entries name them by position, and the decoder needs their sizes while it reads
// the entries.
std::string EncodeIndexV2(const PatchIndex& index) {
  std::string raw;
  PutVarint(&raw, index.references.size());
  for (const Reference& reference : index.references) {
    PutVarint(&raw, reference.path.size());
    raw += reference.path;
    PutVarint(&raw, reference.size);
  }
  PutVarint(&raw, index.entries.size());
  for (const Entry& entry : index.entries) {
    raw.push_back(static_cast<char>(entry.op));
    raw.push_back(static_cast<char>(entry.flags));
    PutVarint(&raw, entry.path.size());
    raw += entry.path;
    if (entry.HasOld()) PutVarint(&raw, entry.old_size);
    // Only a deleted file carries a digest of its old bytes; a changed one stores just its old
    // size.
    if (entry.op == Op::kDeleteFile) PutDigest(&raw, entry.old_sha, kDigestSize);
    if (entry.HasNew()) {
      PutVarint(&raw, entry.new_size);
      PutDigest(&raw, entry.new_sha, kDigestSize);
      PutVarint(&raw, entry.sources.size());
      for (uint32_t source : entry.sources) PutVarint(&raw, source);
    }
    if (entry.flags & kFlagTransform) {
      PutVarint(&raw, entry.movement.size());
      raw += entry.movement;
    }
  }
  PutVarint(&raw, index.chunks.size());
  for (const Chunk& chunk : index.chunks) {
    PutVarint(&raw, chunk.new_length);
    PutVarint(&raw, chunk.data_length);
    if (index.version >= 3) raw.push_back(static_cast<char>(chunk.method));
  }
  return raw;
}

// index->version must be set beforehand, since it decides the known flags, the size limit for
// transformed programs and whether chunks have a method byte. The lists must come in empty, as
// DecodeIndex leaves them, because entries are appended.
Status DecodeIndexV2(std::string_view raw, uint64_t data_start, uint64_t data_size,
                     PatchIndex* index) {
  ByteReader in(raw);
  const uint64_t reference_count = in.Varint();
  // Every reference takes at least three bytes, every entry four, every chunk two.
  if (!in.ok() || reference_count > kMaxNames || reference_count > raw.size() / 3) {
    return Invalid("bad reference count");
  }
  index->references.resize(reference_count);
  for (Reference& reference : index->references) {
    const uint64_t length = in.Varint();
    if (!in.ok() || length > kMaxPathLength) return Invalid("bad reference");
    std::string_view stored = in.Bytes(length);
    reference.path = NormalPatchPath(stored);
    reference.size = in.Varint();
    if (!in.ok()) return Invalid("truncated index");
    if (reference.path.empty()) return Invalid("refused path", stored);
    if (NamesEngineFile(reference.path)) {
      return Invalid("a name of the engine's own", reference.path);
    }
    if (reference.size > kMaxFileSize) return Invalid("file size out of range", reference.path);
  }
  const uint64_t count = in.Varint();
  // References and entries share one name limit, so entries get what the references left.
  if (!in.ok() || count > kMaxNames - reference_count || count > raw.size() / 4) {
    return Invalid("bad entry count");
  }
  uint64_t new_total = 0, steps = 0;
  index->entries.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    Entry entry;
    Status status = ReadEntryHead(in, index->version, &entry);
    if (!status.ok()) return status;
    if (entry.HasOld()) entry.old_size = in.Varint();
    if (entry.op == Op::kDeleteFile && !GetDigest(in, &entry.old_sha, kDigestSize)) {
      return Invalid("truncated index", entry.path);
    }
    // Adds up the old bytes this entry may draw on: its own old file if it is a change, then each
    // source. The limit is tested after every source, so the sum is stopped early.
    uint64_t space = entry.op == Op::kChange ? entry.old_size : 0;
    if (entry.HasNew()) {
      entry.new_size = in.Varint();
      if (!GetDigest(in, &entry.new_sha, kDigestSize))
        return Invalid("truncated index", entry.path);
      const uint64_t sources = in.Varint();
      if (!in.ok() || sources > reference_count) return Invalid("bad source count", entry.path);
      entry.sources.resize(sources);
      for (uint32_t& source : entry.sources) {
        // Sources must be strictly ascending, which rules out duplicates: 0, 2, 5 passes and 2, 2
        // does not.
        const uint64_t value = in.Varint();
        if (!in.ok() || value >= reference_count ||
            (&source != entry.sources.data() && value <= *(&source - 1))) {
          return Invalid("bad source", entry.path);
        }
        source = static_cast<uint32_t>(value);
        space += index->references[source].size;
        if (space > kMaxFileSize) return Invalid("sources too large", entry.path);
      }
    }
    if (entry.flags & kFlagTransform) {
      // The clamp matters where size_t has 32 bits: a plain cast would turn a length of 2^32 + 5
      // into 5 and read on from the wrong place.
      const uint64_t length = in.Varint();
      const std::string_view stored =
          in.Bytes(static_cast<size_t>(std::min<uint64_t>(length, SIZE_MAX)));
      // Decoded only to validate it and count its steps; the entry keeps the stored form. The step
      // limit is shared by all files: once 1,000,000 of the 1,048,576 are used, the next file may
      // have 48,576.
      Movement movement;
      if (!in.ok() || entry.old_size > MaxExeSize(index->version) ||
          !DecodeMovement(stored, kMaxSteps - steps, &movement)) {
        return Invalid("bad executable transform", entry.path);
      }
      steps += movement.steps.size();
      entry.movement = std::string(stored);
    }
    if (!in.ok()) return Invalid("truncated index", entry.path);
    if (entry.old_size > kMaxFileSize || entry.new_size > kMaxFileSize) {
      return Invalid("file size out of range", entry.path);
    }
    // All new files together must fit the limit that applies to a single file.
    new_total += entry.new_size;
    if (new_total > kMaxFileSize) return Invalid("file size out of range", entry.path);
    index->entries.push_back(std::move(entry));
  }
  const uint64_t chunk_count = in.Varint();
  if (!in.ok() || chunk_count > raw.size() / 2 || chunk_count > kMaxChunks) {
    return Invalid("bad chunk count");
  }
  index->chunks.resize(chunk_count);
  const uint64_t data_end = data_start + data_size;
  uint64_t cursor = data_start, produced = 0;
  for (Chunk& chunk : index->chunks) {
    chunk.new_length = in.Varint();
    chunk.data_length = in.Varint();
    // Version 2 has no method byte, and its chunks take method 0. Reading one there would shift
    // every later field.
    const uint8_t method = index->version >= 3 ? in.Byte() : 0;
    if (!in.ok()) return Invalid("truncated index");
    if (method > static_cast<uint8_t>(ChunkMethod::kFrames)) return Invalid("unknown chunk method");
    chunk.method = static_cast<ChunkMethod>(method);
    // Chunks cut the new files, laid end to end in entry order, so their lengths are checked
    // against the total still to be covered.
    if (chunk.new_length == 0 || chunk.new_length > kChunkSize ||
        chunk.new_length > new_total - produced) {
      return Invalid("chunk sizes do not match the new files");
    }
    if (chunk.data_length == 0 || chunk.data_length > ChunkDataBound(chunk.new_length) ||
        chunk.data_length > data_end - cursor) {
      return Invalid("chunk data size out of range");
    }
    chunk.data_offset = cursor;
    cursor += chunk.data_length;
    produced += chunk.new_length;
  }
  if (produced != new_total) return Invalid("chunk sizes do not match the new files");
  if (!in.AtEnd()) return Invalid("trailing bytes in the index");
  if (cursor != data_end) return Invalid("data area does not match the index");
  // A chunk may end inside a file only at a piece boundary, so that every piece of a
  // file's digest comes out of one chunk.
  uint64_t entry_start = 0, chunk_end = 0;
  size_t next_chunk = 0;
  for (const Entry& entry : index->entries) {
    if (!entry.HasNew()) continue;
    const uint64_t entry_end = entry_start + entry.new_size;
    // Follows file ends and chunk ends in one pass, taking the chunks that end at or before this
    // file's end. A chunk that runs past it stays for a later entry.
    while (next_chunk < index->chunks.size() &&
           chunk_end + index->chunks[next_chunk].new_length <= entry_end) {
      chunk_end += index->chunks[next_chunk++].new_length;
      // Only ends strictly inside the file are tested, measured from the file's start. A file of
      // 2.5 pieces may be cut after 1 or 2 pieces but not after 1.5; a chunk ending with the file
      // is fine at any length.
      if (chunk_end > entry_start && chunk_end < entry_end &&
          (chunk_end - entry_start) % kChunkSize) {
        return Invalid("chunk ends inside a piece", entry.path);
      }
    }
    entry_start = entry_end;
  }
  // A frame's prefix is its part's whole old space, which the apply holds at once.
  const ChunkLayout layout = ChunkParts(*index);
  // Comes after the size checks because ChunkParts needs chunk lengths that add up to the new
  // files.
  for (size_t c = 0; c < index->chunks.size(); ++c) {
    if (index->chunks[c].method != ChunkMethod::kFrames) continue;
    for (const ChunkPart& part : layout[c]) {
      if (OldSpaceSize(*index, index->entries[part.entry]) > kMaxFramePrefix) {
        return Invalid("old files too large for a frame chunk", index->entries[part.entry].path);
      }
    }
  }
  return CheckPaths(index->entries, index->references);
}

}  // namespace

// Gives the whole range or EIO, never a short read. The offset is checked first so that the
// subtraction cannot wrap, and an empty read is skipped because the pointers may then be null.
int MemorySource::ReadAt(uint64_t offset, void* buffer, size_t size) {
  if (offset > bytes_.size() || size > bytes_.size() - offset) return EIO;
  if (size) std::memcpy(buffer, bytes_.data() + offset, size);
  return 0;
}

std::string EncodeIndex(const PatchIndex& index) {
  return index.version == 1 ? EncodeIndexV1(index.entries) : EncodeIndexV2(index);
}

// The version in `index` is input and the rest is output. The lists are cleared first, so an index
// can be reused; after a failure they may hold part of the patch.
Status DecodeIndex(std::string_view raw, uint64_t data_start, uint64_t data_size,
                   PatchIndex* index) {
  index->references.clear();
  index->entries.clear();
  index->chunks.clear();
  if (index->version == 1) return DecodeIndexV1(raw, data_start, data_size, &index->entries);
  return DecodeIndexV2(raw, data_start, data_size, index);
}

// Version 1 keeps its data in segments and later versions in chunks. A decoded index fills only
// one of the two, so a single sum serves both.
uint64_t DataSize(const PatchIndex& index) {
  uint64_t size = 0;
  for (const Entry& entry : index.entries) {
    for (const Segment& segment : entry.segments) size += segment.data_length;
  }
  for (const Chunk& chunk : index.chunks) size += chunk.data_length;
  return size;
}

// The own old file counts only for a change; any other entry has just its sources.
uint64_t OldSpaceSize(const PatchIndex& index, const Entry& entry) {
  uint64_t size = entry.op == Op::kChange ? entry.old_size : 0;
  for (uint32_t source : entry.sources) size += index.references[source].size;
  return size;
}

// A loose ceiling on stored size that still refuses absurd lengths: a chunk producing 1,000 bytes
// may take at most 6,096.
uint64_t ChunkDataBound(uint64_t new_length) { return 2 * new_length + 4096; }
uint64_t ChunkStreamBound(uint64_t new_length) { return 2 * new_length + 1024; }

// Lays the new files end to end and cuts them at the chunk ends. Files of 5 and 7 bytes in entries
// 0 and 1, with chunks of 8 and 4, give the parts {0, 0, 5}, {1, 0, 3} and {1, 3, 4}. Entries
// without a new file are skipped but keep their number.
ChunkLayout ChunkParts(const PatchIndex& index) {
  ChunkLayout layout;
  const size_t chunks = index.chunks.size();
  layout.first_.reserve(chunks + 1);
  size_t chunk = 0;
  uint64_t room = chunks ? index.chunks[0].new_length : 0;
  for (size_t e = 0; e < index.entries.size(); ++e) {
    const Entry& entry = index.entries[e];
    if (!entry.HasNew()) continue;
    for (uint64_t offset = 0; offset < entry.new_size && chunk < chunks;) {
      const uint64_t length = std::min(room, entry.new_size - offset);
      layout.parts_.push_back({e, offset, length});
      offset += length;
      room -= length;
      if (room == 0) {
        // Records where the filled chunk's parts end, which is where the next chunk's begin; the
        // example above pushes 2, then 3.
        layout.first_.push_back(static_cast<uint32_t>(layout.parts_.size()));
        if (++chunk < chunks) room = index.chunks[chunk].new_length;
      }
    }
  }
  // Chunks that no entry fills (a malformed index, which the reader refuses) hold none.
  while (layout.first_.size() < chunks + 1) {
    layout.first_.push_back(static_cast<uint32_t>(layout.parts_.size()));
  }
  return layout;
}

// kSuffix gets twice the plain bound plus 1 MiB. CheckSegments limits new_length to the delta
// window before it calls this.
uint64_t SegmentDataBound(Method method, uint64_t new_length) {
  const uint64_t bound = ZSTD_compressBound(static_cast<size_t>(new_length)) + 64;
  return method == Method::kSuffix ? 2 * bound + (uint64_t{1} << 20) : bound;
}

// Failed reads give kPatchUnreadable, an unsupported version or flag kIncompatibleFormat, and bad
// contents kInvalidPatch. The version is tested before the trailer is read, so a newer format is
// reported as such and not as damage.
Status ReadPatch(PatchSource& source, PatchIndex* index, const ReadOptions& options) {
  const uint64_t size = source.Size();
  // Also keeps the subtractions from `size` below from wrapping.
  if (size < kPreludeSize + kTrailerSize) return Invalid("truncated patch file");
  unsigned char prelude[kPreludeSize];
  if (int error = source.ReadAt(0, prelude, sizeof prelude)) {
    return Fail(kPatchUnreadable, WithErrno("cannot read the patch file", error));
  }
  if (std::memcmp(prelude, kMagic, sizeof kMagic) != 0) return Invalid("not a patch file");
  index->version = static_cast<uint32_t>(GetFixed(prelude + 8, 4));
  // Every flag bit is one a reader must understand, and none is defined yet.
  if (index->version < kOldestVersion || index->version > kFormatVersion ||
      GetFixed(prelude + 12, 4) != 0) {
    return Fail(kIncompatibleFormat,
                "patch format version " + std::to_string(index->version) + " is not supported");
  }
  unsigned char trailer[kTrailerSize];
  if (int error = source.ReadAt(size - kTrailerSize, trailer, sizeof trailer)) {
    return Fail(kPatchUnreadable, WithErrno("cannot read the patch file", error));
  }
  const uint64_t index_offset = GetFixed(trailer, 8);
  const uint64_t index_length = GetFixed(trailer + 8, 8);
  // The index must fill the space between the data and the trailer exactly: with a size of 1,000,
  // a 48-byte trailer and an offset of 900, its length must be 52. The upper limit keeps the
  // buffer for it bounded.
  if (index_offset < kPreludeSize || index_offset > size - kTrailerSize ||
      index_length != size - kTrailerSize - index_offset ||
      index_length > ZSTD_compressBound(kMaxIndexSize)) {
    return Invalid("truncated or damaged patch file");
  }
  if (options.verify_checksum) {
    Sha256 sha;
    std::string chunk(kChecksumChunk, '\0');
    // Hashes all but the last 32 bytes, so the index offset and length in the trailer are covered
    // too.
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
  // The size declared in the frame is checked before the buffer is allocated. The frame must also
  // span all the stored bytes, because ZSTD_decompress would accept further frames after the
  // first.
  const unsigned long long raw_size = ZSTD_getFrameContentSize(stored.data(), stored.size());
  if (raw_size == ZSTD_CONTENTSIZE_ERROR || raw_size == ZSTD_CONTENTSIZE_UNKNOWN ||
      raw_size > kMaxIndexSize ||
      ZSTD_findFrameCompressedSize(stored.data(), stored.size()) != stored.size()) {
    return Invalid("damaged index");
  }
  std::string raw(static_cast<size_t>(raw_size), '\0');
  const size_t got = ZSTD_decompress(raw.data(), raw.size(), stored.data(), stored.size());
  // Frees the compressed copy before decoding starts to allocate; a plain clear() could keep the
  // memory.
  std::string().swap(stored);
  if (ZSTD_isError(got) || got != raw.size()) return Invalid("damaged index");
  return DecodeIndex(raw, kPreludeSize, index_offset - kPreludeSize, index);
}

// Writes the prelude at once. A constructor cannot return the sink's error, so it stays in error_
// and comes back from the next call.
PatchWriter::PatchWriter(Sink sink, uint32_t version) : sink_(std::move(sink)), version_(version) {
  std::string prelude(kMagic, sizeof kMagic);
  PutFixed32(&prelude, version);
  PutFixed32(&prelude, 0);
  Put(prelude.data(), prelude.size());
}

// The first error sticks: later calls return it and the sink is not called again. Bytes passing
// through here enter both the digest and written_.
int PatchWriter::Put(const void* data, size_t size) {
  if (error_ || !size) return error_;
  sha_.Update(data, size);
  written_ += size;
  error_ = sink_(data, size);
  return error_;
}

// Data must arrive in the order in which the index lists its segments or chunks, since readers
// find it by adding up lengths.
int PatchWriter::AddData(const void* data, size_t size) { return Put(data, size); }

int PatchWriter::Finish(const PatchIndex& index) {
  if (error_) return error_;
  // Catches an index that does not fit what was written: another version than the prelude's, or
  // data lengths that do not add up to the bytes added.
  if (index.version != version_ || DataSize(index) != written_ - kPreludeSize) {
    return error_ = EINVAL;
  }
  const std::string raw = EncodeIndex(index);
  if (raw.size() > kMaxIndexSize) return error_ = EFBIG;
  const std::string stored = CompressIndex(raw);
  if (stored.empty()) return error_ = ENOMEM;
  std::string trailer;
  // At this point written_ is the offset at which the index will start, so it has to be taken
  // before the index is written.
  PutFixed64(&trailer, written_);
  PutFixed64(&trailer, stored.size());
  Put(stored.data(), stored.size());
  Put(trailer.data(), trailer.size());
  // Ends the hash over everything up to the digest itself, which therefore goes straight to the
  // sink and not through Put. The results of the two Put calls need no test of their own because
  // error_ keeps them.
  const Sha256Digest digest = sha_.Finish();
  if (error_) return error_;
  error_ = sink_(digest.data(), digest.size());
  return error_;
}

// Builds the same layout as PatchWriter, but in memory. The digest's 32 bytes are first filled
// with zeros to make room, then set by ResealPatch.
std::string AssemblePatch(std::string_view data, const PatchIndex& index) {
  std::string out(kMagic, sizeof kMagic);
  PutFixed32(&out, index.version);
  PutFixed32(&out, 0);
  out += data;
  const std::string stored = CompressIndex(EncodeIndex(index));
  const uint64_t index_offset = out.size();
  out += stored;
  PutFixed64(&out, index_offset);
  PutFixed64(&out, stored.size());
  out.append(32, '\0');
  ResealPatch(&out);
  return out;
}

// Recomputes the closing digest in place, as is needed after any change to the bytes before it. A
// string too short to hold a digest is left alone.
void ResealPatch(std::string* patch) {
  if (patch->size() < 32) return;
  const Sha256Digest digest = Sha256Of(patch->data(), patch->size() - 32);
  std::memcpy(patch->data() + patch->size() - 32, digest.data(), 32);
}

}  // namespace vxpatch
