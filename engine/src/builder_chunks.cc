// The version 2 side of the builder: the new bytes of every entry cut into chunks,
// each coded on a worker thread against the whole old space of the entries it covers,
// and written in order.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "builder_parts.h"
#include "exe_transform.h"
#include "vxpatch/delta.h"
#include "vxpatch/disk.h"

namespace vxpatch {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// Working memory of one chunk job, as measured: the new bytes it reads, its streams,
// and its zstd context, which grows to about 18 MiB only for a chunk of new content.
constexpr uint64_t kJobMemory = 12 * kMiB;

// The old space of one entry and its index, made by the first job that needs them and
// dropped after the last.
struct EntryOld {
  std::mutex mutex;
  bool ready = false;
  std::string error;
  std::string space;  // its old file (projected, for a program) and its sources
  std::unique_ptr<MatchIndex> index;
  size_t jobs_left = 0;
};

class ChunkBuilder {
 public:
  ChunkBuilder(const ChunkInput& input, std::vector<Chunk>* chunks, std::string* error)
      : in_(input), chunks_(chunks), error_(error) {}

  bool Run(const std::function<int(const void*, size_t)>& add);

 private:
  void Layout();
  bool Prepare(size_t entry);  // makes olds_[entry] ready
  // Version 3: projects the old bytes of a program and marks its entry (a file that
  // is none stays as it is); false when the new file cannot be read.
  bool Transform(size_t entry, std::string* old_bytes);
  uint64_t OldSpaceSize(const Entry& entry) const;
  void Release(size_t entry);
  bool Encode(size_t chunk, std::string* data, ChunkMethod* method);
  void Worker();

  const ChunkInput& in_;
  std::vector<Chunk>* chunks_;
  std::string* error_;
  std::vector<std::vector<ChunkPart>> parts_;
  std::vector<std::unique_ptr<EntryOld>> olds_;

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0, limit_ = 0;
  std::vector<std::string> results_;
  std::vector<ChunkMethod> methods_;
  std::vector<char> done_, ok_;
  std::vector<std::string> errors_;
  bool cancel_ = false;
};

// Entries share a chunk while they fit in what is left of it; a larger entry starts a
// chunk of its own and runs on in whole chunks, so that chunk ends inside it fall on
// piece boundaries.
void ChunkBuilder::Layout() {
  uint64_t used = 0;
  for (size_t e = 0; e < in_.entries.size(); ++e) {
    const Entry& entry = in_.entries[e];
    if (!entry.HasNew() || entry.new_size == 0) continue;
    if (used && used + entry.new_size > kChunkSize) used = 0;
    for (uint64_t offset = 0; offset < entry.new_size;) {
      if (used == 0) parts_.emplace_back();
      const uint64_t length = std::min(kChunkSize - used, entry.new_size - offset);
      parts_.back().push_back({e, offset, length});
      offset += length;
      used = (used + length) % kChunkSize;
    }
  }
}

bool ChunkBuilder::Prepare(size_t e) {
  EntryOld& old = *olds_[e];
  std::lock_guard<std::mutex> lock(old.mutex);
  if (old.ready) return old.error.empty();
  old.ready = true;
  Entry& entry = in_.entries[e];
  std::vector<std::string> paths;
  if (entry.op == Op::kChange) paths.push_back(in_.old_paths[e]);
  for (uint32_t source : entry.sources) paths.push_back(in_.reference_paths[source]);
  for (size_t k = 0; k < paths.size(); ++k) {
    LoadedFile file;
    if (!file.Open(paths[k], &old.error)) return false;
    if (k == 0 && entry.op == Op::kChange && file.bytes().size() == entry.old_size) {
      std::string bytes = file.Take();
      if (!Transform(e, &bytes)) return false;
      old.space = std::move(bytes);
    } else {
      old.space += file.bytes();
    }
  }
  if (old.space.size() != OldSpaceSize(entry)) {
    old.error = "a file changed while the patch was being built: " + entry.path;
    return false;
  }
  if (!old.space.empty()) old.index = std::make_unique<MatchIndex>(old.space);
  return true;
}

bool ChunkBuilder::Transform(size_t e, std::string* old_bytes) {
  Entry& entry = in_.entries[e];
  if (in_.version < 3 || old_bytes->size() > kMaxExeSize ||
      !LooksLikeExe(old_bytes->data(), old_bytes->size())) {
    return true;
  }
  LoadedFile new_file;
  if (!new_file.Open(in_.new_paths[e], &olds_[e]->error)) return false;
  ExeSide old_side, new_side;
  if (new_file.bytes().size() != entry.new_size || !ScanExeBytes(*old_bytes, &old_side) ||
      !ScanExeBytes(new_file.bytes(), &new_side)) {
    return true;
  }
  const Movement movement = FindMovement(old_side, new_side);
  std::string projected = *old_bytes;
  ProjectRange(old_side.layout, old_side.fields, movement,
               reinterpret_cast<const uint8_t*>(old_bytes->data()), 0, old_bytes->size(), 0,
               reinterpret_cast<uint8_t*>(projected.data()), projected.size());
  *old_bytes = std::move(projected);
  entry.flags |= kFlagTransform;
  entry.movement = EncodeMovement(movement);
  return true;
}

uint64_t ChunkBuilder::OldSpaceSize(const Entry& entry) const {
  uint64_t size = entry.op == Op::kChange ? entry.old_size : 0;
  for (uint32_t source : entry.sources) size += in_.references[source].size;
  return size;
}

void ChunkBuilder::Release(size_t e) {
  EntryOld& old = *olds_[e];
  std::lock_guard<std::mutex> lock(old.mutex);
  if (--old.jobs_left == 0) {
    old.index.reset();
    std::string().swap(old.space);
  }
}

bool ChunkBuilder::Encode(size_t chunk, std::string* data, ChunkMethod* method) {
  const std::vector<ChunkPart>& parts = parts_[chunk];
  uint64_t size = 0;
  for (const ChunkPart& part : parts) size += part.length;
  std::string bytes(static_cast<size_t>(size), '\0');
  std::vector<EncodePart> encode;
  size_t at = 0;
  bool ok = true;
  for (const ChunkPart& part : parts) {
    const Entry& entry = in_.entries[part.entry];
    Handle file;
    Disk* disk = PosixDisk();
    FileInfo info;
    if (OpenFile(disk, in_.new_paths[part.entry], &file) != 0 ||
        disk->Info(file.get(), &info) != 0 || info.size != entry.new_size ||
        disk->ReadAt(file.get(), part.offset, bytes.data() + at,
                     static_cast<size_t>(part.length))) {
      std::lock_guard<std::mutex> lock(mutex_);
      errors_[chunk] = "cannot read " + in_.new_paths[part.entry] + " (or it changed meanwhile)";
      ok = false;
      break;
    }
    if (!Prepare(part.entry)) {
      std::lock_guard<std::mutex> lock(olds_[part.entry]->mutex);
      errors_[chunk] = olds_[part.entry]->error;
      ok = false;
      break;
    }
    encode.push_back({olds_[part.entry]->index.get(),
                      std::string_view(bytes).substr(at, static_cast<size_t>(part.length))});
    at += static_cast<size_t>(part.length);
  }
  bool frames = in_.version >= 3;
  for (const ChunkPart& part : parts) {
    frames = frames && OldSpaceSize(in_.entries[part.entry]) <= kMaxFramePrefix;
  }
  if (ok) {
    try {
      ok = EncodeChunk(encode, in_.level, frames, data, method);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (!ok) errors_[chunk] = "compression failed (out of memory?)";
  }
  for (const ChunkPart& part : parts) Release(part.entry);
  return ok;
}

void ChunkBuilder::Worker() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return cancel_ || next_ >= parts_.size() || next_ < limit_; });
    if (cancel_ || next_ >= parts_.size()) return;
    const size_t chunk = next_++;
    lock.unlock();
    std::string data;
    ChunkMethod method = ChunkMethod::kCopies;
    const bool ok = Encode(chunk, &data, &method);
    lock.lock();
    results_[chunk] = std::move(data);
    methods_[chunk] = method;
    ok_[chunk] = ok;
    done_[chunk] = true;
    changed_.notify_all();
  }
}

bool ChunkBuilder::Run(const std::function<int(const void*, size_t)>& add) {
  Layout();
  if (parts_.size() > kMaxChunks) {
    *error_ = "the patch would need more than " + std::to_string(kMaxChunks) +
              " chunks, more than the format allows";
    return false;
  }
  olds_.resize(in_.entries.size());
  uint64_t largest = 0;
  for (size_t e = 0; e < in_.entries.size(); ++e) {
    olds_[e] = std::make_unique<EntryOld>();
    const Entry& entry = in_.entries[e];
    const uint64_t space = OldSpaceSize(entry);
    largest = std::max(largest, space + MatchIndex::MemoryFor(space));
  }
  for (const auto& parts : parts_) {
    for (const ChunkPart& part : parts) ++olds_[part.entry]->jobs_left;
  }
  results_.resize(parts_.size());
  methods_.resize(parts_.size());
  done_.assign(parts_.size(), 0);
  ok_.assign(parts_.size(), 0);
  errors_.resize(parts_.size());

  // As many jobs at once as the budget holds beside the largest old space and its
  // index (jobs_at_once never changes the output).
  const uint64_t room = in_.budget > largest ? in_.budget - largest : 0;
  const unsigned threads = static_cast<unsigned>(std::clamp<uint64_t>(
      room / kJobMemory, 1, std::max<uint64_t>(1, std::min<uint64_t>(in_.threads, parts_.size()))));
  const size_t ahead = 4 * static_cast<size_t>(threads) + 2;
  limit_ = std::min(parts_.size(), ahead);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back([this] { Worker(); });

  bool ok = true;
  for (size_t c = 0; c < parts_.size() && ok; ++c) {
    std::string data;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return done_[c] != 0; });
      if (!ok_[c]) {
        *error_ = errors_[c];
        ok = false;
        break;
      }
      data = std::move(results_[c]);
      limit_ = std::min(parts_.size(), c + 1 + ahead);
      changed_.notify_all();
    }
    uint64_t size = 0;
    for (const ChunkPart& part : parts_[c]) size += part.length;
    chunks_->push_back({size, data.size(), 0, methods_[c]});
    if (int error = add(data.data(), data.size())) {
      *error_ = std::string("cannot write the patch (") + std::strerror(error) + ")";
      ok = false;
    }
    if (in_.progress) in_.progress(c + 1, parts_.size());
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = true;
    changed_.notify_all();
  }
  for (std::thread& thread : pool) thread.join();
  return ok;
}

}  // namespace

bool WriteChunks(const ChunkInput& input, const std::function<int(const void*, size_t)>& add,
                 std::vector<Chunk>* chunks, std::string* error) {
  ChunkBuilder builder(input, chunks, error);
  return builder.Run(add);
}

}  // namespace vxpatch
