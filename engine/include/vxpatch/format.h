// The patch file: what it holds, how it is read and checked, and how it is written.
// engine/FORMAT.md describes the bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vxpatch/errors.h"
#include "vxpatch/sha256.h"

namespace vxpatch {

constexpr char kMagic[8] = {'V', 'X', 'P', 'A', 'T', 'C', 'H', '\x1a'};
// The version the builder writes; the reader takes every version from kOldestVersion.
constexpr uint32_t kFormatVersion = 4;
constexpr uint32_t kOldestVersion = 1;
constexpr uint64_t kPreludeSize = 16;
constexpr uint64_t kTrailerSize = 48;
// Version 1: a segment's old slice and its new bytes together fit one delta window;
// the apply never holds more than that (plus the segment's patch data) for one segment.
constexpr int kWindowLog = 27;
constexpr uint64_t kWindowSize = uint64_t{1} << kWindowLog;
constexpr uint64_t kMaxFileSize = uint64_t{1} << 62;
// Limits that keep what an apply holds for the index within a bound, whatever the
// patch. Names are the paths of the entries and references and of every folder they
// lie in, each once: at most kMaxNames of them, of kMaxNameBytes together. No patch
// within these limits has a raw index near kMaxIndexSize.
constexpr uint64_t kMaxNames = uint64_t{1} << 16;
constexpr uint64_t kMaxNameBytes = uint64_t{4} << 20;
constexpr uint64_t kMaxSegments = uint64_t{1} << 16;  // version 1, of all entries together
constexpr uint64_t kMaxChunks = uint64_t{1} << 17;    // version 2: up to 128 GiB of new bytes
constexpr uint64_t kMaxIndexSize = uint64_t{16} << 20;
// Version 2: the new bytes come in chunks of at most kChunkSize, and a file's digest
// is made of the digests of its pieces of kChunkSize bytes.
constexpr uint64_t kChunkSize = uint64_t{1} << 20;
constexpr size_t kDigestSize = 16;  // of a version 2 file digest

enum class Op : uint8_t {
  kChange = 1,
  kAdd = 2,
  kDeleteFile = 3,
  kCreateFolder = 4,
  kDeleteFolder = 5,
};

// Version 1 segment methods.
enum class Method : uint8_t {
  kZstd = 1,    // one zstd frame; the old slice is its prefix (none for added files)
  kSuffix = 2,  // control, diff and extra streams, each a zstd frame
};

// Entry flags.
constexpr uint8_t kFlagExecutable = 1;  // the new file is a program (POSIX run bits)
// Version 3, changes only: the deltas read the old file through the executable
// transform, its address fields projected by the entry's movement.
constexpr uint8_t kFlagTransform = 2;

// Version 3 chunk methods.
enum class ChunkMethod : uint8_t {
  kCopies = 0,  // copy, literal and seek triples with a diff stream (as version 2)
  kFrames = 1,  // one zstd frame per part, with the part's old space as its prefix
};
// A kFrames chunk's parts each have an old space of at most this many bytes.
constexpr uint64_t kMaxFramePrefix = uint64_t{2} << 20;

// Version 1: one delta over one old slice.
struct Segment {
  Method method = Method::kZstd;
  uint64_t old_offset = 0;  // the old slice this segment's delta refers to
  uint64_t old_length = 0;
  uint64_t new_length = 0;  // bytes of the new file this segment produces, in order
  uint64_t data_length = 0;
  uint64_t data_offset = 0;  // in the patch file; set by the reader, ignored by the writer
};

// Version 2: a run of new bytes, coded against the old files of the entries it covers.
struct Chunk {
  uint64_t new_length = 0;
  uint64_t data_length = 0;
  uint64_t data_offset = 0;  // in the patch file; set by the reader, ignored by the writer
  ChunkMethod method = ChunkMethod::kCopies;  // version 3
};

// Version 2: an old file that the patch leaves as it is and that deltas copy from.
struct Reference {
  std::string path;
  uint64_t size = 0;
};

// Digests: version 1 stores SHA-256 of the file; version 2 stores FileDigest
// (vxpatch/sha256.h) in the first kDigestSize bytes and zeros after them, and keeps
// no old digest for a changed file (its new digest proves the bytes it came from).
struct Entry {
  Op op = Op::kChange;
  uint8_t flags = 0;
  std::string path;  // relative to the target folder, '/' separated
  uint64_t old_size = 0;
  Sha256Digest old_sha{};
  uint64_t new_size = 0;
  Sha256Digest new_sha{};
  std::vector<Segment> segments;  // version 1
  // Version 2: the references (indexes, ascending) whose files follow the entry's own
  // old file in the space its deltas copy from.
  std::vector<uint32_t> sources;
  // Version 3 with kFlagTransform: how the program's code moved, as the transform
  // stores it (engine/FORMAT.md).
  std::string movement;

  bool HasOld() const { return op == Op::kChange || op == Op::kDeleteFile; }
  bool HasNew() const { return op == Op::kChange || op == Op::kAdd; }
  bool IsFile() const { return op == Op::kChange || op == Op::kAdd || op == Op::kDeleteFile; }
};

struct PatchIndex {
  uint32_t version = kFormatVersion;
  std::vector<Reference> references;  // version 2
  std::vector<Entry> entries;
  std::vector<Chunk> chunks;  // version 2: the new bytes of the entries, in their order
};

// Random access to the bytes of a patch.
class PatchSource {
 public:
  virtual ~PatchSource() = default;
  virtual uint64_t Size() const = 0;
  // 0 when all `size` bytes at `offset` were read, else an errno value (EIO when short).
  virtual int ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
};

class MemorySource : public PatchSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  int ReadAt(uint64_t offset, void* buffer, size_t size) override;

 private:
  std::string_view bytes_;
};

struct ReadOptions {
  bool verify_checksum = true;  // off only where a fuzzer must get past it
};

// Reads the index and checks the whole patch: the version (8), then the checksum, the
// structure, the paths and the data layout (9); read errors give 7.
Status ReadPatch(PatchSource& source, PatchIndex* index, const ReadOptions& options = {});

// The index as it is stored before compression, and back (index->version says which
// layout). DecodeIndex checks everything (paths, sizes, references, the layout of
// segments or chunks, duplicates) and sets the data offsets from `data_start`; the
// data must fill `data_size` bytes exactly.
std::string EncodeIndex(const PatchIndex& index);
Status DecodeIndex(std::string_view raw, uint64_t data_start, uint64_t data_size,
                   PatchIndex* index);

// The rules on the paths of an index that DecodeIndex applies (distinct names, no file
// on the way of another entry, references to files the patch leaves alone, the name
// limits); the builder checks its plan with them. Refusals are kInvalidPatch.
Status CheckPaths(const std::vector<Entry>& entries, const std::vector<Reference>& references);

// Version 2 and later: the bytes of an entry's old space (its old file and its sources).
uint64_t OldSpaceSize(const PatchIndex& index, const Entry& entry);
// Upper bound of a segment's data; larger segments are refused as invalid.
uint64_t SegmentDataBound(Method method, uint64_t new_length);
// Bytes of the data area that the index describes.
uint64_t DataSize(const PatchIndex& index);
// Upper bound of a chunk's data, and of the decoded control and diff streams.
uint64_t ChunkDataBound(uint64_t new_length);
uint64_t ChunkStreamBound(uint64_t new_length);

// Version 2: one entry's share of a chunk, in the order the chunk produces them.
struct ChunkPart {
  size_t entry = 0;     // index in PatchIndex::entries
  uint64_t offset = 0;  // of the part in the entry's new bytes
  uint64_t length = 0;
};
// The parts of every chunk, in one array (a patch may have many chunks); empty
// entries belong to no chunk.
class ChunkLayout {
 public:
  size_t size() const { return first_.size() - 1; }
  std::span<const ChunkPart> operator[](size_t chunk) const {
    return std::span<const ChunkPart>(parts_).subspan(first_[chunk],
                                                      first_[chunk + 1] - first_[chunk]);
  }

 private:
  friend ChunkLayout ChunkParts(const PatchIndex& index);
  std::vector<ChunkPart> parts_;
  std::vector<uint32_t> first_{0};  // chunk c holds parts_[first_[c] .. first_[c + 1])
};
ChunkLayout ChunkParts(const PatchIndex& index);

// Writes a patch front to back: the prelude, then the data of each segment in the
// order of the entries and their segments, then Finish with the entries. The sink
// returns 0 or an errno value; the first failure sticks and is returned by Finish.
class PatchWriter {
 public:
  using Sink = std::function<int(const void* data, size_t size)>;
  explicit PatchWriter(Sink sink, uint32_t version = kFormatVersion);

  int AddData(const void* data, size_t size);
  // Fails with EINVAL when the data written does not match the segments or chunks, and
  // with EFBIG when the index would be larger than a reader takes.
  int Finish(const PatchIndex& index);

 private:
  int Put(const void* data, size_t size);

  Sink sink_;
  uint32_t version_;
  Sha256 sha_;
  uint64_t written_ = 0;
  int error_ = 0;
};

// A whole patch in memory (tests and fuzzers): `data` is the data area.
std::string AssemblePatch(std::string_view data, const PatchIndex& index);
// Recomputes the checksum of a patch in memory after its bytes were altered.
void ResealPatch(std::string* patch);

}  // namespace vxpatch
