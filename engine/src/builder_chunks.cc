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
  std::vector<std::unique_ptr<MappedFile>> files;
  std::string joined;  // the space when it is made of several files
  std::string_view space;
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
  void Release(size_t entry);
  bool Encode(size_t chunk, std::string* data);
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
  const Entry& entry = in_.entries[e];
  std::vector<std::string> paths;
  if (entry.op == Op::kChange) paths.push_back(in_.old_paths[e]);
  for (uint32_t source : entry.sources) paths.push_back(in_.reference_paths[source]);
  for (const std::string& path : paths) {
    auto file = std::make_unique<MappedFile>();
    if (!file->Open(path, &old.error)) return false;
    old.files.push_back(std::move(file));
  }
  if (old.files.size() == 1) {
    old.space = old.files[0]->bytes();
  } else if (old.files.size() > 1) {
    for (const auto& file : old.files) old.joined += file->bytes();
    old.files.clear();
    old.space = old.joined;
  }
  uint64_t expected = entry.op == Op::kChange ? entry.old_size : 0;
  for (uint32_t source : entry.sources) expected += in_.references[source].size;
  if (old.space.size() != expected) {
    old.error = "a file changed while the patch was being built: " + entry.path;
    return false;
  }
  if (!old.space.empty()) old.index = std::make_unique<MatchIndex>(old.space);
  return true;
}

void ChunkBuilder::Release(size_t e) {
  EntryOld& old = *olds_[e];
  std::lock_guard<std::mutex> lock(old.mutex);
  if (--old.jobs_left == 0) {
    old.index.reset();
    old.files.clear();
    std::string().swap(old.joined);
    old.space = {};
  }
}

bool ChunkBuilder::Encode(size_t chunk, std::string* data) {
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
  if (ok) {
    try {
      ok = EncodeChunk(encode, in_.level, data);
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
    const bool ok = Encode(chunk, &data);
    lock.lock();
    results_[chunk] = std::move(data);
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
    uint64_t space = entry.op == Op::kChange ? entry.old_size : 0;
    for (uint32_t source : entry.sources) space += in_.references[source].size;
    largest = std::max(largest, space + MatchIndex::MemoryFor(space));
  }
  for (const auto& parts : parts_) {
    for (const ChunkPart& part : parts) ++olds_[part.entry]->jobs_left;
  }
  results_.resize(parts_.size());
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
    chunks_->push_back({size, data.size(), 0});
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
