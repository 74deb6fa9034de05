#include "vxpatch/builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "builder_parts.h"
#include "vxpatch/delta.h"
#include "vxpatch/format.h"
#include "vxpatch/paths.h"

namespace vxpatch {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// Smaller than the format's window: a level-19 frame costs about a second per MiB of
// prefix and target, so large files go in segments that the cores share. An old
// slice of 24 MiB still follows inserted and removed blocks of several MiB.
constexpr uint64_t kDefaultWindow = 32 * kMiB;

struct Side {
  std::vector<TreeItem> items;
  std::map<std::string, size_t> by_folded;  // folded path -> index in items
};

bool ReadSide(const std::string& root, Side* side, std::string* error) {
  if (!ScanTree(root, &side->items, error)) return false;
  for (size_t i = 0; i < side->items.size(); ++i) {
    if (!side->by_folded.emplace(FoldCase(side->items[i].path), i).second) {
      *error = "names that differ only in case: " + root + "/" + side->items[i].path;
      return false;
    }
  }
  return true;
}

// One delta to compute: one method over one segment of one entry.
struct Job {
  size_t entry = 0;
  size_t segment = 0;
  Method method = Method::kZstd;
  uint64_t new_offset = 0;  // of the segment in the new file
  uint64_t memory = 0;      // working memory estimate
  bool done = false;
  bool ok = false;
  std::string data;
};

// The files an entry's jobs read, mapped for as long as the entry is being written.
struct Sources {
  MappedFile old_file, new_file;
};

uint64_t DefaultBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  const uint64_t memory = pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * page : 0;
  return std::clamp<uint64_t>(memory / 2, 512 * kMiB, 8192 * kMiB);
}

// Rough peaks: level-19 tables (scaled down for small inputs) and the output, or the
// suffix array with the diff and extra streams.
uint64_t JobMemory(Method method, const Segment& segment) {
  if (method == Method::kZstd) {
    return std::min<uint64_t>(160 * kMiB, 8 * (segment.old_length + segment.new_length)) +
           2 * segment.new_length + kMiB;
  }
  return 4 * segment.old_length + 4 * segment.new_length + 64 * kMiB;
}

class Builder {
 public:
  Builder(const BuildOptions& options, BuildStats* stats, std::string* error)
      : options_(options), stats_(stats), error_(error) {
    threads_ =
        options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    window_ = std::min(options.window ? options.window : kDefaultWindow, kWindowSize);
    segment_ = options.segment ? std::min(options.segment, window_ / 2) : window_ / 4;
    budget_ = options.memory_budget ? options.memory_budget : DefaultBudget();
    delta_.level = options.level;
  }

  bool Run(const std::string& old_dir, const std::string& new_dir, const std::string& patch);

 private:
  bool Plan(const std::string& old_dir, const std::string& new_dir);
  bool Hash(const std::string& old_dir, const std::string& new_dir);
  bool Write(const std::string& patch);
  void Worker();
  void Progress(const char* phase, uint64_t done, uint64_t total) {
    if (options_.progress) options_.progress({phase, done, total});
  }

  const BuildOptions& options_;
  BuildStats* stats_;
  std::string* error_;
  unsigned threads_;
  uint64_t window_, segment_, budget_;
  DeltaOptions delta_;

  Side old_, new_;
  std::vector<Entry> entries_;
  std::vector<std::string> old_paths_, new_paths_;  // per entry, full paths of its files
  std::vector<std::unique_ptr<Sources>> sources_;
  std::vector<Job> jobs_;

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_job_ = 0;
  size_t job_limit_ = 0;  // jobs at or beyond this index wait for the writer
  uint64_t memory_in_use_ = 0;
  bool cancel_ = false;
};

bool Builder::Hash(const std::string& old_dir, const std::string& new_dir) {
  std::vector<std::pair<TreeItem*, std::string>> files;
  for (TreeItem& item : old_.items) {
    if (!item.folder) files.emplace_back(&item, old_dir + "/" + item.path);
  }
  for (TreeItem& item : new_.items) {
    if (!item.folder) files.emplace_back(&item, new_dir + "/" + item.path);
  }
  std::vector<std::string> errors(files.size());
  ParallelFor(files.size(), threads_,
              [&](size_t i) { HashFile(files[i].second, &files[i].first->sha, &errors[i]); });
  Progress("hashing", files.size(), files.size());
  for (const std::string& message : errors) {
    if (!message.empty()) {
      *error_ = message;
      return false;
    }
  }
  return true;
}

bool Builder::Plan(const std::string& old_dir, const std::string& new_dir) {
  std::vector<Entry> folders, files, deletions, folder_deletions;
  std::vector<std::pair<std::string, std::string>> file_paths;
  for (const TreeItem& item : new_.items) {
    auto found = old_.by_folded.find(FoldCase(item.path));
    const TreeItem* before = found == old_.by_folded.end() ? nullptr : &old_.items[found->second];
    if (before && before->folder != item.folder) {
      *error_ = "a file becomes a folder or a folder a file: " + item.path;
      return false;
    }
    Entry entry;
    entry.path = item.path;
    if (item.folder) {
      if (before) continue;
      entry.op = Op::kCreateFolder;
      folders.push_back(entry);
      continue;
    }
    entry.flags = item.executable ? kFlagExecutable : 0;
    entry.new_size = item.size;
    entry.new_sha = item.sha;
    if (before) {
      if (before->size == item.size && before->sha == item.sha) {
        ++stats_->unchanged;
        continue;
      }
      entry.op = Op::kChange;
      entry.old_size = before->size;
      entry.old_sha = before->sha;
      file_paths.emplace_back(old_dir + "/" + before->path, new_dir + "/" + item.path);
    } else {
      entry.op = Op::kAdd;
      file_paths.emplace_back("", new_dir + "/" + item.path);
    }
    files.push_back(entry);
  }
  for (const TreeItem& item : old_.items) {
    if (new_.by_folded.count(FoldCase(item.path))) continue;
    Entry entry;
    entry.path = item.path;
    if (item.folder) {
      entry.op = Op::kDeleteFolder;
      folder_deletions.push_back(entry);
    } else {
      entry.op = Op::kDeleteFile;
      entry.old_size = item.size;
      entry.old_sha = item.sha;
      deletions.push_back(entry);
    }
  }
  stats_->folders_created = folders.size();
  stats_->folders_deleted = folder_deletions.size();
  stats_->deleted = deletions.size();

  // Folders first (parents sort before children), then the files, then what goes.
  entries_ = std::move(folders);
  old_paths_.assign(entries_.size(), "");
  new_paths_.assign(entries_.size(), "");
  for (size_t i = 0; i < files.size(); ++i) {
    entries_.push_back(files[i]);
    old_paths_.push_back(file_paths[i].first);
    new_paths_.push_back(file_paths[i].second);
  }
  for (auto* group : {&deletions, &folder_deletions}) {
    for (Entry& entry : *group) {
      entries_.push_back(entry);
      old_paths_.emplace_back();
      new_paths_.emplace_back();
    }
  }

  sources_.resize(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (!entry.HasNew() || entry.new_size == 0) continue;
    entry.op == Op::kChange ? ++stats_->changed : ++stats_->added;
    auto sources = std::make_unique<Sources>();
    if (!sources->new_file.Open(new_paths_[i], error_)) return false;
    if (entry.op == Op::kChange && !sources->old_file.Open(old_paths_[i], error_)) return false;
    if (sources->new_file.bytes().size() != entry.new_size ||
        sources->old_file.bytes().size() != entry.old_size) {
      *error_ = "a file changed while the patch was being built: " + entry.path;
      return false;
    }
    for (const SegmentPlan& plan :
         PlanSegments(sources->old_file.bytes(), sources->new_file.bytes(), window_, segment_)) {
      Segment segment;
      segment.old_offset = plan.old_offset;
      segment.old_length = plan.old_length;
      segment.new_length = plan.new_length;
      const size_t index = entry.segments.size();
      entry.segments.push_back(segment);
      for (Method method : {Method::kZstd, Method::kSuffix}) {
        if (method == Method::kSuffix && (!options_.suffix_sort || !segment.old_length)) continue;
        Job job;
        job.entry = i;
        job.segment = index;
        job.method = method;
        job.new_offset = plan.new_offset;
        job.memory = JobMemory(method, segment);
        jobs_.push_back(std::move(job));
      }
    }
    // Released once the entry is written; until then the jobs read from it.
    sources_[i] = std::move(sources);
  }
  for (const Entry& entry : entries_) {
    if (entry.HasNew() && entry.new_size == 0)
      entry.op == Op::kChange ? ++stats_->changed : ++stats_->added;
  }
  return true;
}

void Builder::Worker() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] {
      if (cancel_ || next_job_ >= jobs_.size()) return true;
      const Job& job = jobs_[next_job_];
      return next_job_ < job_limit_ &&
             (memory_in_use_ == 0 || memory_in_use_ + job.memory <= budget_);
    });
    if (cancel_ || next_job_ >= jobs_.size()) return;
    Job& job = jobs_[next_job_++];
    memory_in_use_ += job.memory;
    lock.unlock();

    // The writer fills in other fields of the segments meanwhile; these stay put.
    const Segment& segment = entries_[job.entry].segments[job.segment];
    const Sources& sources = *sources_[job.entry];
    const std::string_view old_slice =
        sources.old_file.bytes().substr(segment.old_offset, segment.old_length);
    const std::string_view new_part =
        sources.new_file.bytes().substr(job.new_offset, segment.new_length);
    std::string data;
    bool ok;
    try {
      ok = job.method == Method::kZstd ? EncodeZstd(old_slice, new_part, delta_, &data)
                                       : EncodeSuffix(old_slice, new_part, delta_, &data);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (ok && data.size() > SegmentDataBound(job.method, segment.new_length)) ok = false;

    lock.lock();
    memory_in_use_ -= job.memory;
    job.ok = ok;
    job.data = std::move(data);
    job.done = true;
    changed_.notify_all();
  }
}

bool Builder::Write(const std::string& patch) {
  const std::string temp = patch + ".tmp" + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error_ = "cannot create " + temp + " (" + std::strerror(errno) + ")";
    return false;
  }
  PatchWriter writer([fd](const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size) {
      const ssize_t n = write(fd, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      bytes += n;
      size -= static_cast<size_t>(n);
    }
    return 0;
  });

  // Jobs run ahead of the writer by a bounded number, so that finished deltas do not
  // pile up in memory while an early, slow one is still running.
  const size_t ahead = 4 * static_cast<size_t>(threads_) + 2;
  job_limit_ = std::min(jobs_.size(), ahead);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads_; ++i) pool.emplace_back([this] { Worker(); });

  bool ok = true;
  size_t job = 0;
  const size_t segments_total = [&] {
    size_t n = 0;
    for (const Entry& entry : entries_) n += entry.segments.size();
    return n;
  }();
  size_t segments_done = 0;
  for (size_t e = 0; ok && e < entries_.size(); ++e) {
    Entry& entry = entries_[e];
    for (size_t s = 0; ok && s < entry.segments.size(); ++s) {
      // This segment's jobs are the next one or two in the list.
      size_t end = job;
      while (end < jobs_.size() && jobs_[end].entry == e && jobs_[end].segment == s) ++end;
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        for (size_t j = job; j < end; ++j) {
          if (!jobs_[j].done) return false;
        }
        return true;
      });
      Job* best = nullptr;
      for (size_t j = job; j < end; ++j) {
        if (jobs_[j].ok && (!best || jobs_[j].data.size() < best->data.size())) best = &jobs_[j];
      }
      if (!best) {
        *error_ = "compression failed (out of memory?): " + entry.path;
        ok = false;
        break;
      }
      Segment& segment = entry.segments[s];
      segment.method = best->method;
      segment.data_length = best->data.size();
      std::string data = std::move(best->data);
      for (size_t j = job; j < end; ++j) std::string().swap(jobs_[j].data);
      job = end;
      job_limit_ = std::min(jobs_.size(), job + ahead);
      changed_.notify_all();
      lock.unlock();
      best->method == Method::kZstd ? ++stats_->segments_zstd : ++stats_->segments_suffix;
      if (int error = writer.AddData(data.data(), data.size())) {
        *error_ = "cannot write " + temp + " (" + std::strerror(error) + ")";
        ok = false;
      }
      Progress("diffing", ++segments_done, segments_total);
    }
    sources_[e].reset();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = true;
    changed_.notify_all();
  }
  for (std::thread& thread : pool) thread.join();

  if (ok) {
    Progress("writing", 0, 1);
    if (int error = writer.Finish(entries_)) {
      *error_ = "cannot write " + temp + " (" + std::strerror(error) + ")";
      ok = false;
    }
  }
  if (ok && fsync(fd) != 0) {
    *error_ = "cannot write " + temp + " (" + std::strerror(errno) + ")";
    ok = false;
  }
  struct stat st;
  if (ok && fstat(fd, &st) == 0) stats_->patch_size = static_cast<uint64_t>(st.st_size);
  close(fd);
  if (ok && rename(temp.c_str(), patch.c_str()) != 0) {
    *error_ = "cannot rename " + temp + " to " + patch + " (" + std::strerror(errno) + ")";
    ok = false;
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool Builder::Run(const std::string& old_dir, const std::string& new_dir,
                  const std::string& patch) {
  if (!ReadSide(old_dir, &old_, error_) || !ReadSide(new_dir, &new_, error_)) return false;
  if (!Hash(old_dir, new_dir)) return false;
  if (!Plan(old_dir, new_dir)) return false;
  return Write(patch);
}

}  // namespace

bool BuildPatch(const std::string& old_dir, const std::string& new_dir,
                const std::string& patch_path, const BuildOptions& options, BuildStats* stats,
                std::string* error) {
  BuildStats local;
  if (!stats) stats = &local;
  *stats = BuildStats();
  error->clear();
  Builder builder(options, stats, error);
  return builder.Run(old_dir, new_dir, patch_path);
}

}  // namespace vxpatch
