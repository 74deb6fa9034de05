#include "apply_chunks.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "exe_transform.h"
#include "parallel.h"
#include "vxpatch/apply.h"
#include "vxpatch/delta.h"
#include "vxpatch/paths.h"
#include "vxpatch/sha256.h"

namespace vxpatch {

namespace {

// At most this many decoders, and twice as many chunks in flight: with chunks of
// 1 MiB and the format's bounds on a chunk's streams, the apply stays within 64 MiB
// whatever the patch holds.
constexpr unsigned kMaxDecoders = 6;
constexpr size_t kCacheBlock = size_t{128} << 10;
constexpr uint64_t kWritebackEvery = uint64_t{16} << 20;
// An old file at least this large has its cached pages dropped once its chunks are
// decoded, so that its removal at the commit does not have to.
constexpr uint64_t kDropCacheFrom = uint64_t{16} << 20;
// Field maps of programs held at once (beyond one, which is always let in).
constexpr uint64_t kProjectionBudget = uint64_t{16} << 20;

// What the transform needs to read a program's old file projected.
struct Projection {
  ExeLayout layout;
  FieldMap fields;
  Movement movement;
  int read_error = 0;  // the old file could not be read to find its fields
  bool ready = false;
};

// The old bytes of one entry, read from its files through the disk, in small cached
// blocks or straight into the output for long copies.
class EntrySpace : public OldSpace {
 public:
  struct File {
    int dir;
    const std::string* name;
    uint64_t start, size;
  };
  // With `projection`, the first file is read projected.
  EntrySpace(Disk* disk, std::vector<File> files, const Projection* projection = nullptr)
      : disk_(disk), files_(std::move(files)), projection_(projection) {
    for (const File& file : files_) size_ += file.size;
    handles_.resize(files_.size());
  }

  uint64_t Size() const override { return size_; }
  // A chunk may cover thousands of small files: each part's files close when it ends.
  void Release() override {
    for (Handle& handle : handles_) handle.Close();
    // SIZE_MAX matches no file, so the next small read fills the cache afresh.
    cached_file_ = SIZE_MAX;
  }
  bool open_failed() const { return open_failed_; }

  int Read(uint64_t offset, void* out, size_t size) override {
    auto* to = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < files_.size() && size; ++i) {
      const File& file = files_[i];
      if (offset >= file.start + file.size) continue;
      const uint64_t at = offset - file.start;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, file.size - at));
      if (i == 0 && projection_) {
        if (int error = ReadProjected(at, to, n)) return error;
      } else if (int error = ReadFile(i, at, to, n)) {
        return error;
      }
      to += n;
      offset += n;
      size -= n;
    }
    return size ? EIO : 0;
  }

 private:
  // A field may begin up to three bytes before the range and end three after it.
  int ReadProjected(uint64_t at, uint8_t* out, size_t size) {
    if (projection_->read_error) return projection_->read_error;
    const uint64_t low = at >= 3 ? at - 3 : 0;
    const uint64_t high = std::min<uint64_t>(files_[0].size, at + size + 3);
    raw_.resize(static_cast<size_t>(high - low));
    if (int error = ReadFile(0, low, raw_.data(), raw_.size())) return error;
    std::copy_n(raw_.data() + (at - low), size, out);
    ProjectRange(projection_->layout, projection_->fields, projection_->movement, raw_.data(), low,
                 raw_.size(), at, out, size);
    return 0;
  }

  int ReadFile(size_t i, uint64_t at, uint8_t* out, size_t size) {
    // Opened at the first read, so a file that no copy touches costs nothing.
    if (!handles_[i].valid()) {
      if (int error =
              OpenAt(disk_, files_[i].dir, *files_[i].name, OpenMode::kRead, &handles_[i])) {
        // Remembered because the error number alone would not tell PartFailure whether opening or
        // reading failed.
        open_failed_ = true;
        return error;
      }
    }
    if (size < kCacheBlock / 2) {
      if (i != cached_file_ || at < cached_at_ || at + size > cached_at_ + cache_.size()) {
        // Starts at a block's edge and reads up to two blocks. As a small read is under half a
        // block, it then always fits: 10 KiB at 250 KiB run over the edge at 256 KiB, but the
        // cache holds 128 to 384 KiB.
        const uint64_t start = at - at % kCacheBlock;
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(2 * kCacheBlock, files_[i].size - start));
        cache_.resize(n);
        // The cache counts as empty while it is refilled, so a failed read cannot leave bytes that
        // look valid.
        cached_file_ = SIZE_MAX;
        if (int error = Checked(i, start, cache_.data(), n)) return error;
        cached_file_ = i;
        cached_at_ = start;
      }
      std::copy_n(cache_.data() + (at - cached_at_), size, out);
      return 0;
    }
    return Checked(i, at, out, size);
  }

  int Checked(size_t i, uint64_t at, uint8_t* out, size_t size) {
    return ReadOldFile(disk_, handles_[i].get(), files_[i].size, at, out, size);
  }

  Disk* disk_;
  std::vector<File> files_;
  const Projection* projection_;
  std::vector<Handle> handles_;
  std::vector<uint8_t> raw_;
  uint64_t size_ = 0;
  bool open_failed_ = false;
  std::vector<uint8_t> cache_;
  size_t cached_file_ = SIZE_MAX;
  uint64_t cached_at_ = 0;
};

// Starts writing out the new file's dirty pages on a thread of its own: the call takes
// about a millisecond for every 16 MiB written, which the writer need not wait for.
class Writeback {
 public:
  explicit Writeback(Disk* disk) : disk_(disk) {}
  ~Writeback() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }
  // `fd` stays open until Settle() has returned.
  void Start(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    pending_ = fd;
    changed_.notify_all();
  }
  // Returns once no descriptor given to Start is in use.
  void Settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pending_ < 0 && !busy_; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || pending_ >= 0; });
      if (pending_ < 0) return;
      const int fd = pending_;
      pending_ = -1;
      busy_ = true;
      lock.unlock();
      disk_->StartWriteback(fd);  // a hint: its failure changes nothing
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }

  Disk* disk_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int pending_ = -1;
  bool busy_ = false, stop_ = false;
  std::thread thread_;
};

// One decoded chunk, or why it is not.
struct Result {
  // Wait blocks on this flag; Done clears it again by emptying the slot.
  bool done = false;
  std::unique_ptr<uint8_t[]> bytes;
  std::vector<Sha256Digest> pieces;  // of the parts that are written, in order
  size_t good_parts = 0;             // parts decoded (all, unless a failure)
  Status failure;                    // for part good_parts
};

class Stager {
 public:
  Stager(const StagePlan& plan, StageEvents& events)
      : plan_(plan),
        index_(*plan.index),
        events_(events),
        parts_(ChunkParts(index_)),
        writeback_(plan.disk) {}
  ~Stager() { StopWorkers(); }

  Status Run();

 private:
  void Worker();
  void Decode(size_t chunk, ChunkDecoder& decoder, std::vector<char>& data, Result* result);
  Status PartFailure(const ChunkPart& part, const ChunkFailure& failure, const EntrySpace* space);
  // The result of `chunk`, once decoded.
  Result& Wait(size_t chunk);
  void Done(size_t chunk);
  void StopWorkers();
  // After chunk `c` was decoded: drops the cached pages of the large old files whose
  // last chunk it was (they are read no more, and the commit removes them).
  void DropOldFiles(size_t c);
  Status IsNewAlready(size_t entry, bool* is_new);
  // The projection of a program entry's old file, found once; entries are let in
  // in their order, within kProjectionBudget (null when stopped).
  std::shared_ptr<const Projection> ProjectionFor(size_t entry);
  void BuildProjection(size_t entry, Projection* projection);
  void DropProjection(size_t entry);
  bool Send(uint32_t id, void* param) { return events_.Send(id, param); }
  bool SendNumber(uint32_t id, uint32_t value) { return Send(id, &value); }

  const StagePlan& plan_;
  const PatchIndex& index_;
  StageEvents& events_;
  const ChunkLayout parts_;
  Writeback writeback_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // The chunks in flight, chunk c in results_[c % results_.size()]: a patch may have
  // many chunks, of which only a few are decoded at a time.
  std::vector<Result> results_;
  std::vector<std::unique_ptr<uint8_t[]>> spare_;  // chunk buffers to reuse
  std::vector<uint32_t> chunks_left_;              // per entry: its chunks not yet decoded
  size_t next_ = 0, limit_ = 0;
  bool cancel_ = false;
  std::vector<std::thread> pool_;
  std::map<size_t, std::shared_ptr<Projection>> projections_;
  std::vector<size_t> transformed_;  // written entries read projected, in order
  size_t next_admitted_ = 0;         // in transformed_
  uint64_t projection_bytes_ = 0;
};

std::shared_ptr<const Projection> Stager::ProjectionFor(size_t e) {
  const uint64_t need = FieldMap::MemoryFor(index_.entries[e].old_size);
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] {
    return cancel_ || projections_.count(e) ||
           (next_admitted_ < transformed_.size() && transformed_[next_admitted_] == e &&
            (projection_bytes_ == 0 || projection_bytes_ + need <= kProjectionBudget));
  });
  if (cancel_) return nullptr;
  auto found = projections_.find(e);
  if (found != projections_.end()) {
    changed_.wait(lock, [&] { return cancel_ || found->second->ready; });
    return cancel_ ? nullptr : found->second;
  }
  ++next_admitted_;
  projection_bytes_ += need;
  auto projection = std::make_shared<Projection>();
  projections_[e] = projection;
  lock.unlock();
  BuildProjection(e, projection.get());
  lock.lock();
  projection->ready = true;
  changed_.notify_all();
  return projection;
}

void Stager::BuildProjection(size_t e, Projection* projection) {
  const Entry& entry = index_.entries[e];
  const StagePlan::File& file = plan_.files[e];
  Handle old;
  if (int error = OpenAt(plan_.disk, file.dir, *file.old_name, OpenMode::kRead, &old)) {
    projection->read_error = error;
    return;
  }
  int error = 0;
  const ExeReader read = [&](uint64_t offset, void* out, size_t size) {
    if (offset > entry.old_size || size > entry.old_size - offset) return false;
    error = ReadOldFile(plan_.disk, old.get(), entry.old_size, offset, out, size);
    return error == 0;
  };
  // A file that is no program (not the one the patch was made from) is read as it is;
  // its new file then does not verify.
  if (!DecodeMovement(entry.movement, kMaxSteps, &projection->movement) ||
      !ReadExeLayout(read, entry.old_size, index_.version, &projection->layout) ||
      !ScanExeFields(read, entry.old_size, projection->layout, &projection->fields)) {
    projection->fields = FieldMap();
  }
  projection->read_error = error;
}

void Stager::DropProjection(size_t e) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = projections_.find(e);
  if (found == projections_.end()) return;
  projection_bytes_ -= FieldMap::MemoryFor(index_.entries[e].old_size);
  projections_.erase(found);
  changed_.notify_all();
}

Status Stager::PartFailure(const ChunkPart& part, const ChunkFailure& failure,
                           const EntrySpace* space) {
  const std::string& path = index_.entries[part.entry].path;
  // Without a read error the old bytes were there, so the patch's own data is at fault.
  if (failure.read_error == 0) return Fail(kInvalidPatch, "damaged delta data", path);
  if (space && space->open_failed()) {
    return Fail(kOldFileOpen, WithErrno("cannot open the old file", failure.read_error), path);
  }
  return OldFileReadFailure(failure.read_error, path);
}

void Stager::Decode(size_t c, ChunkDecoder& decoder, std::vector<char>& data, Result* result) {
  const Chunk& chunk = index_.chunks[c];
  const std::span<const ChunkPart> parts = parts_[c];
  data.resize(static_cast<size_t>(chunk.data_length));
  if (int error = plan_.patch->ReadAt(chunk.data_offset, data.data(), data.size())) {
    result->failure = Fail(kPatchUnreadable, WithErrno("cannot read the patch file", error),
                           index_.entries[parts[0].entry].path);
    return;
  }
  std::vector<std::unique_ptr<EntrySpace>> spaces(parts.size());
  std::vector<std::shared_ptr<const Projection>> projections;
  std::vector<DecodePart> decode(parts.size());
  EntrySpace nothing(plan_.disk, {});  // for the many parts of added files that copy nothing
  for (size_t k = 0; k < parts.size(); ++k) {
    const Entry& entry = index_.entries[parts[k].entry];
    const StagePlan::File& file = plan_.files[parts[k].entry];
    decode[k].length = parts[k].length;
    if (!file.write) continue;
    std::vector<EntrySpace::File> files;
    uint64_t start = 0;
    if (entry.op == Op::kChange) {
      files.push_back({file.dir, file.old_name, 0, entry.old_size});
      start = entry.old_size;
    }
    for (uint32_t source : entry.sources) {
      const StagePlan::Source& reference = plan_.references[source];
      files.push_back({reference.dir, &reference.name, start, index_.references[source].size});
      start += index_.references[source].size;
    }
    if (files.empty()) {
      decode[k].old = &nothing;
      continue;
    }
    const Projection* projection = nullptr;
    if (entry.flags & kFlagTransform) {
      projections.push_back(ProjectionFor(parts[k].entry));
      if (!projections.back()) return;  // stopping
      projection = projections.back().get();
    }
    spaces[k] = std::make_unique<EntrySpace>(plan_.disk, std::move(files), projection);
    decode[k].old = spaces[k].get();
  }
  const size_t size = static_cast<size_t>(chunk.new_length);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      result->bytes = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  // Every buffer holds a whole chunk, so that any can be reused for any chunk.
  if (!result->bytes) result->bytes.reset(new uint8_t[kChunkSize]);
  ChunkFailure failure;
  const std::string_view delta(data.data(), data.size());
  if (decoder.Decode(delta, chunk.method, decode, result->bytes.get(), size, &failure)) {
    result->good_parts = parts.size();
  } else {
    result->good_parts = failure.part;
    result->failure = PartFailure(parts[failure.part], failure, spaces[failure.part].get());
  }
  // The digests of the pieces, here on the worker, while the calling thread writes.
  size_t at = 0;
  for (size_t k = 0; k < result->good_parts; ++k) {
    const ChunkPart& part = parts[k];
    const uint64_t entry_size = index_.entries[part.entry].new_size;
    if (plan_.files[part.entry].write) {
      for (uint64_t piece = part.offset; piece < part.offset + part.length; piece += kChunkSize) {
        const size_t n = static_cast<size_t>(std::min(kChunkSize, entry_size - piece));
        result->pieces.push_back(Sha256Of(result->bytes.get() + at + (piece - part.offset), n));
      }
    }
    at += static_cast<size_t>(part.length);
  }
}

void Stager::Worker() {
  ChunkDecoder decoder;
  std::vector<char> data;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return cancel_ || next_ >= parts_.size() || next_ < limit_; });
    if (cancel_ || next_ >= parts_.size()) return;
    const size_t chunk = next_++;
    lock.unlock();
    Result result;
    try {
      Decode(chunk, decoder, data, &result);
    } catch (const std::bad_alloc&) {
      result = Result();
      result.failure = Fail(kOutOfMemory, "out of memory");
    }
    lock.lock();
    result.done = true;
    results_[chunk % results_.size()] = std::move(result);
    changed_.notify_all();
    lock.unlock();
    DropOldFiles(chunk);
    lock.lock();
  }
}

void Stager::DropOldFiles(size_t c) {
  std::vector<size_t> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const ChunkPart& part : parts_[c]) {
      if (--chunks_left_[part.entry] == 0) done.push_back(part.entry);
    }
  }
  for (size_t e : done) {
    const Entry& entry = index_.entries[e];
    const StagePlan::File& file = plan_.files[e];
    if (!file.write || entry.op != Op::kChange || entry.old_size < kDropCacheFrom) continue;
    Handle old;
    if (OpenAt(plan_.disk, file.dir, *file.old_name, OpenMode::kRead, &old) == 0) {
      plan_.disk->DropCache(old.get());  // a hint: its failure changes nothing
    }
  }
}

// The reference stays good after the lock is released, because no worker gets this slot again
// before Done is called for the chunk.
Result& Stager::Wait(size_t chunk) {
  std::unique_lock<std::mutex> lock(mutex_);
  Result& result = results_[chunk % results_.size()];
  changed_.wait(lock, [&] { return result.done; });
  return result;
}

void Stager::Done(size_t chunk) {
  std::lock_guard<std::mutex> lock(mutex_);
  Result& result = results_[chunk % results_.size()];
  if (result.bytes) spare_.push_back(std::move(result.bytes));
  result = Result();
  limit_ = std::min(parts_.size(), chunk + 1 + 2 * pool_.size());
  changed_.notify_all();
}

void Stager::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = true;
    changed_.notify_all();
  }
  // A worker in the middle of a chunk finishes it first, as cancel_ is looked at only between
  // chunks.
  for (std::thread& thread : pool_) thread.join();
  pool_.clear();
}

// Hashes the file in the folder over new_size bytes, so it may be asked only where the check found
// that size, as may_be_new says.
Status Stager::IsNewAlready(size_t e, bool* is_new) {
  const Entry& entry = index_.entries[e];
  const StagePlan::File& file = plan_.files[e];
  Handle old;
  if (int error = OpenAt(plan_.disk, file.dir, *file.old_name, OpenMode::kRead, &old)) {
    return Fail(kOldFileOpen, WithErrno("cannot open the old file", error), entry.path);
  }
  Sha256Digest digest;
  Status status =
      DigestOldFile(plan_.disk, old.get(), entry.new_size, plan_.threads, entry.path, &digest);
  if (!status.ok()) return status;
  *is_new = digest == entry.new_sha;
  return {};
}

Status Stager::Run() {
  const unsigned decoders = static_cast<unsigned>(std::clamp<size_t>(
      std::min<size_t>(plan_.threads, kMaxDecoders), 1, std::max<size_t>(1, parts_.size())));
  // Chunks up to the one being written plus twice the decoders are in flight.
  results_.resize(2 * static_cast<size_t>(decoders) + 1);
  limit_ = std::min(parts_.size(), 2 * static_cast<size_t>(decoders));
  for (size_t e = 0; e < index_.entries.size(); ++e) {
    if (plan_.files[e].write && (index_.entries[e].flags & kFlagTransform))
      transformed_.push_back(e);
  }
  chunks_left_.assign(index_.entries.size(), 0);
  for (size_t c = 0; c < parts_.size(); ++c) {
    for (const ChunkPart& part : parts_[c]) ++chunks_left_[part.entry];
  }
  for (unsigned i = 0; i < decoders && parts_.size() > 0; ++i)
    pool_.emplace_back([this] { Worker(); });

  Disk* disk = plan_.disk;
  size_t chunk = 0, part = 0;  // the next part to take
  // Where that part starts in its chunk's bytes, and its first piece among the chunk's.
  size_t at = 0, next_piece = 0;
  for (size_t e = 0; e < index_.entries.size(); ++e) {
    const Entry& entry = index_.entries[e];
    if (!entry.IsFile()) continue;
    const StagePlan::File& file = plan_.files[e];
    if (!Send(kMsgFileStart, const_cast<char*>(entry.path.c_str())) ||
        !SendNumber(kMsgProgress, 0)) {
      return {};
    }
    Handle out;
    const std::string temp = file.write ? WorkFileName(plan_.token, e, false) : std::string();
    if (file.write) {
      if (int error = OpenAt(disk, file.dir, temp, OpenMode::kCreate, &out)) {
        return Fail(IsSpaceError(error) ? kDiskSpace : kTempFile,
                    WithErrno("cannot create a temporary file", error), entry.path);
      }
    }
    // The writeback thread may use `out` until it has settled; declared after `out`, so
    // that it settles first however the loop below is left.
    struct Settled {
      Writeback& writeback;
      ~Settled() { writeback.Settle(); }
    } settled{writeback_};
    FileDigest digest(entry.new_size);
    uint64_t produced = 0, since_writeback = 0;
    uint32_t reported = 0;
    size_t first_piece = next_piece;  // the entry's first piece in the current chunk
    while (entry.HasNew() && produced < entry.new_size) {
      Result& result = Wait(chunk);
      const ChunkPart& piece = parts_[chunk][part];
      if (part >= result.good_parts) return result.failure;
      if (file.write) {
        if (int error = disk->Write(out.get(), result.bytes.get() + at,
                                    static_cast<size_t>(piece.length))) {
          return Fail(IsSpaceError(error) ? kDiskSpace : kWriteFailure,
                      WithErrno("cannot write the new file", error), entry.path);
        }
        since_writeback += piece.length;
        if (since_writeback >= kWritebackEvery) {
          writeback_.Start(out.get());
          since_writeback = 0;
        }
      }
      produced += piece.length;
      at += static_cast<size_t>(piece.length);
      // Only the parts of written files are hashed.
      if (file.write)
        next_piece += static_cast<size_t>((piece.length + kChunkSize - 1) / kChunkSize);
      const bool chunk_done = ++part == parts_[chunk].size();
      // The entry's pieces from this chunk, once all its parts here are written.
      if (file.write && (chunk_done || produced == entry.new_size)) {
        for (size_t i = first_piece; i < next_piece; ++i) digest.AddPiece(result.pieces[i]);
      }
      if (chunk_done) {
        Done(chunk);
        ++chunk;
        part = at = next_piece = first_piece = 0;
      }
      if (file.write) {
        const uint32_t progress = static_cast<uint32_t>(produced * kProgressMax / entry.new_size);
        if (progress > reported) {
          reported = progress;
          if (!SendNumber(kMsgProgress, progress)) return {};
        }
      }
    }
    writeback_.Settle();
    if (entry.flags & kFlagTransform) DropProjection(e);
    if (file.write && digest.Finish() != entry.new_sha) {
      bool is_new = false;
      if (file.may_be_new) {
        Status status = IsNewAlready(e, &is_new);
        if (!status.ok()) return status;
      }
      if (!is_new) {
        return Fail(kWrongContents, "wrong contents (the new file does not verify)", entry.path);
      }
      out.Close();  // dropped: its close does not matter
      if (int error = disk->UnlinkAt(file.dir, temp)) {
        return Fail(kWriteFailure, WithErrno("cannot remove a temporary file", error), entry.path);
      }
    } else if (file.write) {
      if (int error = disk->SetMode(out.get(), file.mode)) {
        return Fail(kWriteFailure, WithErrno("cannot set the new file's mode", error), entry.path);
      }
      disk->StartWriteback(out.get());
      Status status = events_.Staged(std::move(out), entry.path);
      if (!status.ok()) return status;
    }
    if (reported < kProgressMax && !SendNumber(kMsgProgress, kProgressMax)) return {};
    if (!Send(kMsgFileDone, nullptr)) return {};
  }
  return {};
}

}  // namespace

// The size is looked at only after an error. A file now shorter than expected gives kOldFileShrank
// in place of the read's own error.
int ReadOldFile(Disk* disk, int fd, uint64_t expected, uint64_t offset, void* out, size_t size) {
  const int error = disk->ReadAt(fd, offset, out, size);
  FileInfo info;
  if (error && disk->Info(fd, &info) == 0 && info.size < expected) return kOldFileShrank;
  return error;
}

Status OldFileReadFailure(int error, const std::string& path) {
  if (error == kOldFileShrank) {
    return Fail(kWrongContents, "wrong contents (the old file changed)", path);
  }
  return Fail(kReadFailure, WithErrno("cannot read the old file", error), path);
}

// Hashes pieces in parallel, a batch at a time, and adds their digests in file order. With 4
// threads a batch is 16 pieces, so a file of 20.5 pieces takes batches of 16 and 5. When progress
// returns false the result is ok but the digest is incomplete, so the caller must remember that it
// stopped.
Status DigestOldFile(Disk* disk, int fd, uint64_t size, unsigned threads, const std::string& path,
                     Sha256Digest* digest, const std::function<bool(uint64_t bytes)>& progress) {
  threads = std::max(1u, threads);
  FileDigest file_digest(size);
  const uint64_t pieces = (size + kChunkSize - 1) / kChunkSize;
  const uint64_t batch = 4 * static_cast<uint64_t>(threads);
  std::vector<Sha256Digest> digests(static_cast<size_t>(std::min(pieces, batch)));
  std::vector<int> errors(digests.size());
  for (uint64_t first = 0; first < pieces; first += batch) {
    const size_t count = static_cast<size_t>(std::min(batch, pieces - first));
    std::fill(errors.begin(), errors.end(), 0);
    ParallelFor(count, threads, [&](size_t i) {
      const uint64_t offset = (first + i) * kChunkSize;
      const size_t n = static_cast<size_t>(std::min(kChunkSize, size - offset));
      // Each thread keeps its buffer from piece to piece.
      thread_local std::vector<uint8_t> buffer;
      buffer.resize(n);
      errors[i] = ReadOldFile(disk, fd, size, offset, buffer.data(), n);
      if (!errors[i]) digests[i] = Sha256Of(buffer.data(), n);
    });
    for (size_t i = 0; i < count; ++i) {
      if (errors[i]) return OldFileReadFailure(errors[i], path);
      file_digest.AddPiece(digests[i]);
    }
    // The last batch counts only the bytes that exist: in the example above 4.5 pieces, not 5.
    if (progress && !progress(std::min(size - first * kChunkSize, count * kChunkSize))) break;
  }
  *digest = file_digest.Finish();
  return {};
}

Status StageChunks(const StagePlan& plan, StageEvents& events) {
  // Its destructor joins the workers before this returns, so plan and events need to live only as
  // long as the call.
  Stager stager(plan, events);
  return stager.Run();
}

}  // namespace vxpatch
