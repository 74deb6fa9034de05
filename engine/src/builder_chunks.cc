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

#define ZSTD_STATIC_LINKING_ONLY  // the context size estimates
#include <zstd.h>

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
// What the transform holds beside the old program while it finds the movement: the new
// program, both field maps and FindMovement's copies, index and points.
uint64_t TransformMemory(uint64_t old_size, uint64_t new_size) {
  return new_size + FieldMap::MemoryFor(old_size) + FieldMap::MemoryFor(new_size) +
         MovementMemory(old_size, new_size);
}

// The old space of one entry and its index, made by the first job that needs them and
// dropped after the last.
struct EntryOld {
  std::mutex mutex;
  bool ready = false;
  std::string error;
  std::string space;  // its old file (projected, for a program) and its sources
  std::unique_ptr<MatchIndex> index;
  size_t jobs_left = 0;
  uint64_t memory = 0;  // counted against the budget from its first job to its last
};

class ChunkBuilder {
 public:
  ChunkBuilder(const ChunkInput& input, std::vector<Chunk>* chunks, std::string* error)
      : in_(input), chunks_(chunks), error_(error) {}

  bool Run(const std::function<int(const void*, size_t)>& add);

 private:
  void Layout();
  // What an entry's old data takes while its chunks are coded, and what chunk c needs
  // beyond what the entries it shares with the chunk before hold already.
  uint64_t EntryMemory(const Entry& entry) const;
  uint64_t JobMemory(size_t chunk) const;
  // Makes every chunk fit the budget alone: an entry gives up its sources, then its
  // transform, where its chunk would not; false with a message where it still does not.
  bool FitBudget();
  // Waits until chunk c may start: every chunk before it has, and the budget holds what
  // it needs beside what the chunks in flight hold.
  bool Admit(size_t chunk);
  uint64_t Budget() const { return in_.budget > kBaseMemory ? in_.budget - kBaseMemory : 0; }
  bool Prepare(size_t entry);  // makes olds_[entry] ready
  // Version 3: projects the old bytes of a program in place and marks its entry (a
  // file that is none stays as it is); false when the new file cannot be read.
  bool Transform(size_t entry, char* old_bytes, size_t old_size);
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
  std::vector<uint64_t> held_;       // per chunk: memory taken at its admission, minus its entries'
  std::vector<char> no_transform_;   // per entry: built without the transform, for the budget
  std::vector<size_t> first_chunk_;  // per entry: the first chunk with a part of it
  size_t admitted_ = 0;
  uint64_t in_use_ = 0;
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
  // Each file is read straight into its place in the space, so that no copy of it is
  // held beside the space.
  old.space.resize(static_cast<size_t>(OldSpaceSize(entry)));
  uint64_t at = 0;
  const auto read = [&](const std::string& path, uint64_t size) {
    if (!ReadWholeFile(path, size, old.space.data() + at, &old.error)) return false;
    at += size;
    return true;
  };
  if (entry.op == Op::kChange) {
    if (!read(in_.old_paths[e], entry.old_size)) return false;
    if (!Transform(e, old.space.data(), static_cast<size_t>(entry.old_size))) return false;
  }
  for (uint32_t source : entry.sources) {
    if (!read(in_.reference_paths[source], in_.references[source].size)) return false;
  }
  if (!old.space.empty()) old.index = std::make_unique<MatchIndex>(old.space);
  return true;
}

bool ChunkBuilder::Transform(size_t e, char* old_bytes, size_t old_size) {
  Entry& entry = in_.entries[e];
  if (in_.version < 3 || no_transform_[e] || old_size > MaxExeSize(in_.version) ||
      !LooksLikeExe(old_bytes, old_size)) {
    return true;
  }
  std::string new_bytes(static_cast<size_t>(entry.new_size), '\0');
  if (!ReadWholeFile(in_.new_paths[e], entry.new_size, new_bytes.data(), &olds_[e]->error)) {
    return false;
  }
  ExeSide old_side, new_side;
  if (!ScanExeBytes(std::string_view(old_bytes, old_size), in_.version, &old_side) ||
      !ScanExeBytes(new_bytes, in_.version, &new_side)) {
    return true;
  }
  const Movement movement = FindMovement(old_side, new_side);
  // In place: fields never overlap, so each is read before any byte of it is written.
  auto* bytes = reinterpret_cast<uint8_t*>(old_bytes);
  ProjectRange(old_side.layout, old_side.fields, movement, bytes, 0, old_size, 0, bytes, old_size);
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
    std::lock_guard<std::mutex> budget(mutex_);
    in_use_ -= old.memory;
    changed_.notify_all();
  }
}

uint64_t ChunkBuilder::EntryMemory(const Entry& entry) const {
  const uint64_t space = OldSpaceSize(entry);
  const uint64_t memory = space + MatchIndex::MemoryFor(space);
  const size_t e = static_cast<size_t>(&entry - in_.entries.data());
  if (in_.version >= 3 && !no_transform_[e] && entry.op == Op::kChange &&
      entry.old_size <= MaxExeSize(in_.version)) {
    // The transform is done with before the index is made.
    return std::max(memory, space + TransformMemory(entry.old_size, entry.new_size));
  }
  return memory;
}

uint64_t ChunkBuilder::JobMemory(size_t c) const {
  bool frames = in_.version >= 3;
  uint64_t prefix = 0;
  for (const ChunkPart& part : parts_[c]) {
    const uint64_t space = OldSpaceSize(in_.entries[part.entry]);
    frames = frames && space <= kMaxFramePrefix;
    prefix = std::max(prefix, space);
  }
  if (!frames) return kJobMemory;
  // Coding it as frames too takes a context sized for the largest prefix.
  const ZSTD_compressionParameters params = ZSTD_getCParams(
      in_.level, static_cast<unsigned long long>(prefix + kChunkSize), static_cast<size_t>(prefix));
  return kJobMemory + ZSTD_estimateCCtxSize_usingCParams(params);
}

bool ChunkBuilder::FitBudget() {
  for (size_t c = 0; c < parts_.size(); ++c) {
    // Each entry of a chunk has one part in it.
    const auto need = [&] {
      uint64_t total = JobMemory(c);
      for (const ChunkPart& part : parts_[c]) total += EntryMemory(in_.entries[part.entry]);
      return total;
    };
    // The cheaper ways: no sources, then no transform.
    for (int step = 0; step < 2 && need() > Budget(); ++step) {
      for (const ChunkPart& part : parts_[c]) {
        Entry& entry = in_.entries[part.entry];
        if (step == 0) entry.sources.clear();
        if (step == 1) no_transform_[part.entry] = true;
      }
    }
    if (need() > Budget()) {
      const Entry& entry = in_.entries[parts_[c].front().entry];
      *error_ = "building " + entry.path + " needs " +
                std::to_string((need() + kBaseMemory + kMiB - 1) / kMiB) +
                " MiB of memory, more than the " + std::to_string(in_.budget / kMiB) +
                " MiB allowed (--memory)";
      return false;
    }
  }
  return true;
}

bool ChunkBuilder::Admit(size_t c) {
  uint64_t need = JobMemory(c);
  std::vector<size_t> fresh;  // entries whose old data this chunk is the first to need
  for (const ChunkPart& part : parts_[c]) {
    if (c == first_chunk_[part.entry]) {
      fresh.push_back(part.entry);
      need += EntryMemory(in_.entries[part.entry]);
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return cancel_ || (admitted_ == c && in_use_ + need <= Budget()); });
  if (cancel_) return false;
  in_use_ += need;
  held_[c] = JobMemory(c);
  for (size_t e : fresh) olds_[e]->memory = EntryMemory(in_.entries[e]);
  ++admitted_;
  changed_.notify_all();
  return true;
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
    if (!Admit(chunk)) return;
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
  for (auto& old : olds_) old = std::make_unique<EntryOld>();
  for (const auto& parts : parts_) {
    for (const ChunkPart& part : parts) ++olds_[part.entry]->jobs_left;
  }
  no_transform_.assign(in_.entries.size(), 0);
  first_chunk_.assign(in_.entries.size(), SIZE_MAX);
  for (size_t c = parts_.size(); c-- > 0;) {
    for (const ChunkPart& part : parts_[c]) first_chunk_[part.entry] = c;
  }
  if (!FitBudget()) return false;
  held_.assign(parts_.size(), 0);
  results_.resize(parts_.size());
  methods_.resize(parts_.size());
  done_.assign(parts_.size(), 0);
  ok_.assign(parts_.size(), 0);
  errors_.resize(parts_.size());

  // Jobs start as the budget lets them (Admit), which never changes the output.
  const unsigned threads =
      static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>(in_.threads, parts_.size())));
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
      // The job's memory covered its result until now.
      in_use_ -= held_[c];
      held_[c] = 0;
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
