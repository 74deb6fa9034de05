#include "vxpatch/builder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "builder_parts.h"
#include "vxpatch/delta.h"
#include "vxpatch/disk.h"
#include "vxpatch/format.h"
#include "vxpatch/paths.h"

namespace vxpatch {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// Smaller than the format's window: a level-19 frame costs about a second per MiB of
// prefix and target, so large files go in segments that the cores share. An old
// slice of 24 MiB still follows inserted and removed blocks of several MiB.
constexpr uint64_t kDefaultWindow = 32 * kMiB;
// The smallest window a small --memory brings a format 1 build down to.
constexpr uint64_t kMinWindow = 4 * kMiB;

// One scanned tree. The map holds indexes into items, and Hash, Plan and ChooseReferences keep
// pointers into it, so items must not grow or be reordered once ReadSide has filled it.
struct Side {
  std::vector<TreeItem> items;
  std::map<std::string, size_t> by_folded;  // folded path -> index in items
};

// Fills one side and refuses a tree with two paths that fold to the same key, such as Data/a and
// data/A: Plan pairs old and new by folded path, and with a clash one of the two would have no
// place in the map.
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
  std::string error;  // when it could not read its bytes
};

// Bounds the sum of the JobMemory estimates of the format 1 jobs that are running. Finished deltas
// waiting for the writer are not counted in it; the limit on jobs run ahead holds those down.
constexpr uint64_t kDefaultBudget = 512 * kMiB;
// Unchanged files that deltas may copy from: each changed or added file of at most
// kMaxSourceSpace bytes gets up to kMaxSources of them, chosen by their anchors (one
// in 2^kAnchorBits positions), all together at most kMaxSourceSpace (they are joined in
// memory).
constexpr int kAnchorBits = 10;
constexpr size_t kMaxSources = 4;
constexpr uint64_t kMaxSourceSpace = 64 * kMiB;
// Smaller files get no anchors in Hash, and ChooseReferences leaves them out both as sources and
// as files that want sources. The two places must use the same bounds.
constexpr uint64_t kMinReferenced = 128;

// Rough peaks: the old slice and new bytes the job reads, then level-19 tables (scaled
// down for small inputs) and the output, or the suffix array with the diff and extra
// streams.
uint64_t JobMemory(Method method, const Segment& segment, int level) {
  const uint64_t inputs = segment.old_length + segment.new_length;
  if (method == Method::kZstd) {
    return inputs + ZstdEncodeMemory(segment.old_length, segment.new_length, level) + kMiB;
  }
  return inputs + 4 * segment.old_length + 4 * segment.new_length + 64 * kMiB;
}

class Builder {
 public:
  Builder(const BuildOptions& options, BuildStats* stats, std::string* error)
      : options_(options), stats_(stats), error_(error) {
    // Zero in an option means its default. hardware_concurrency may itself return 0 when the count
    // is unknown, and without the max no worker would ever start.
    threads_ =
        options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    window_ = std::min(options.window ? options.window : kDefaultWindow, kWindowSize);
    // A segment takes at most half the window, so that room is left for an old slice beside it.
    // The default window of 32 MiB gives segments of 8 MiB; asking for 20 MiB with that window
    // gives 16.
    segment_ = options.segment ? std::min(options.segment, window_ / 2) : window_ / 4;
    budget_ = options.memory_budget ? options.memory_budget : kDefaultBudget;
    version_ = options.version ? options.version : kFormatVersion;
    delta_.level = options.level;
  }

  bool Run(const std::string& old_dir, const std::string& new_dir, const std::string& patch) {
    if (version_ < kOldestVersion || version_ > kFormatVersion) {
      *error_ = "no such patch format version: " + std::to_string(version_);
      return false;
    }
    return RunBuild(old_dir, new_dir, patch);
  }

 private:
  bool RunBuild(const std::string& old_dir, const std::string& new_dir, const std::string& patch);
  bool Plan(const std::string& old_dir, const std::string& new_dir);
  bool PlanV1Segments();
  void ChooseReferences(const std::string& old_dir);
  bool CheckNames();
  bool Hash(const std::string& old_dir, const std::string& new_dir);
  bool Write(const std::string& patch);
  bool WriteSegments(PatchWriter& writer);
  void Worker();
  void Progress(const char* phase, uint64_t done, uint64_t total) {
    if (options_.progress) options_.progress({phase, done, total});
  }

  const BuildOptions& options_;
  BuildStats* stats_;
  std::string* error_;
  unsigned threads_;
  uint64_t window_, segment_, budget_;
  uint32_t version_;
  // Used by the format 1 workers alone; format 2 gets the level through ChunkInput.
  DeltaOptions delta_;

  Side old_, new_;
  PatchIndex index_;
  std::vector<Entry>& entries_ = index_.entries;
  std::vector<std::string> old_paths_, new_paths_;  // per entry, full paths of its files
  std::vector<std::string> reference_paths_;        // full paths of index_.references
  std::vector<Job> jobs_;
  uint64_t segments_planned_ = 0;

  // Guards the counters below and the results in jobs_ while workers run. The list of jobs itself
  // is complete before the first worker starts and does not change size afterwards, so references
  // into it stay valid.
  std::mutex mutex_;
  std::condition_variable changed_;
  // Jobs are started strictly in list order, which is also the order the writer waits for them, so
  // the one it needs is never held back behind a later one.
  size_t next_job_ = 0;
  size_t job_limit_ = 0;  // jobs at or beyond this index wait for the writer
  uint64_t memory_in_use_ = 0;
  bool cancel_ = false;

  // What the jobs may hold at once: the budget less the process's own share.
  uint64_t JobBudget() const { return budget_ > kBaseMemory ? budget_ - kBaseMemory : 0; }
};

// Fills in the digest of every file, which Plan needs to tell changed files from unchanged ones.
// Each parallel call touches only its own item and its own error slot, so no lock is needed, and
// the error reported is the first in list order whatever order the threads finish in.
bool Builder::Hash(const std::string& old_dir, const std::string& new_dir) {
  std::vector<std::pair<TreeItem*, std::string>> files;
  for (TreeItem& item : old_.items) {
    if (!item.folder) files.emplace_back(&item, old_dir + "/" + item.path);
  }
  for (TreeItem& item : new_.items) {
    if (!item.folder) files.emplace_back(&item, new_dir + "/" + item.path);
  }
  std::vector<std::string> errors(files.size());
  // Anchors for ChooseReferences come from the same reading.
  const bool anchors = version_ >= 2 && options_.references;
  ParallelFor(files.size(), threads_, [&](size_t i) {
    TreeItem& item = *files[i].first;
    // The same size limits as in ChooseReferences, so that each file considered there has had its
    // anchors collected. Others pass null and cost no memory for them.
    const bool wanted = anchors && item.size >= kMinReferenced && item.size <= kMaxSourceSpace;
    HashFile(files[i].second, version_, &item.sha, &errors[i], wanted ? &item.anchors : nullptr,
             kAnchorBits);
  });
  Progress("hashing", files.size(), files.size());
  for (const std::string& message : errors) {
    if (!message.empty()) {
      *error_ = message;
      return false;
    }
  }
  return true;
}

// Turns the two trees into entries in patch order. The pass over the new tree finds additions and
// changes, the pass over the old one finds what is gone. Groups are collected apart and joined at
// the end, because the trees mix files and folders while the patch keeps them in separate runs.
bool Builder::Plan(const std::string& old_dir, const std::string& new_dir) {
  std::vector<Entry> folders, files, deletions, folder_deletions;
  std::vector<std::pair<std::string, std::string>> file_paths;
  for (const TreeItem& item : new_.items) {
    auto found = old_.by_folded.find(FoldCase(item.path));
    const TreeItem* before = found == old_.by_folded.end() ? nullptr : &old_.items[found->second];
    // The two kinds need different entries, and one path cannot carry both a deletion and a
    // creation here, so such a pair ends the build.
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
      // Size and digest alone decide: a file whose executable flag or spelling in case is all that
      // differs counts as unchanged and gets no entry.
      if (before->size == item.size && before->sha == item.sha) {
        ++stats_->unchanged;
        continue;
      }
      entry.op = Op::kChange;
      entry.old_size = before->size;
      entry.old_sha = before->sha;
      // The old path keeps the old tree's own spelling, since the two may differ in case and the
      // file is opened by this name later.
      file_paths.emplace_back(old_dir + "/" + before->path, new_dir + "/" + item.path);
    } else {
      entry.op = Op::kAdd;
      file_paths.emplace_back("", new_dir + "/" + item.path);
    }
    files.push_back(entry);
  }
  for (const TreeItem& item : old_.items) {
    // Whatever has a partner in the new tree was dealt with in the first pass, as a change or as
    // unchanged.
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
  // Files are deleted before folders, so that folders can be empty by the time they go. The empty
  // paths keep both lists in step with entries_.
  for (auto* group : {&deletions, &folder_deletions}) {
    for (Entry& entry : *group) {
      entries_.push_back(entry);
      old_paths_.emplace_back();
      new_paths_.emplace_back();
    }
  }

  for (const Entry& entry : entries_) {
    if (entry.HasNew()) entry.op == Op::kChange ? ++stats_->changed : ++stats_->added;
  }
  return true;
}

// Deltas may copy from old files that the patch leaves as they are (they are the same
// in the old and the new state, so -u stays sound). Each changed or added file gets
// the unchanged files that share the most content-defined anchors with it, beyond
// those its own old file holds, as sources.
void Builder::ChooseReferences(const std::string& old_dir) {
  // Pointers into old_.items in tree order. The position in this list is the file number used in
  // the rest of the method.
  std::vector<const TreeItem*> unchanged;
  for (const TreeItem& item : old_.items) {
    if (item.folder || item.size > kMaxSourceSpace || item.size < kMinReferenced) continue;
    auto found = new_.by_folded.find(FoldCase(item.path));
    if (found == new_.by_folded.end()) continue;
    const TreeItem& after = new_.items[found->second];
    if (after.size == item.size && after.sha == item.sha) unchanged.push_back(&item);
  }
  std::vector<size_t> wanting;
  for (size_t e = 0; e < entries_.size(); ++e) {
    if (entries_[e].HasNew() && entries_[e].new_size >= kMinReferenced &&
        entries_[e].new_size <= kMaxSourceSpace) {
      wanting.push_back(e);
    }
  }
  // Leaves index_.references and every entry's sources empty, which is a valid plan without
  // references.
  if (unchanged.empty() || wanting.empty()) return;
  const auto item_of = [](const Side& side, const std::string& path) -> const TreeItem* {
    auto found = side.by_folded.find(FoldCase(path));
    return found == side.by_folded.end() ? nullptr : &side.items[found->second];
  };

  // Anchor -> the first unchanged file that has it (files in path order).
  std::unordered_map<uint64_t, uint32_t> owner;
  // emplace keeps the first owner of a hash, so content that several unchanged files share is
  // credited to one of them, and copies of the same file do not use up several source places.
  for (size_t i = 0; i < unchanged.size(); ++i) {
    for (uint64_t hash : unchanged[i]->anchors) owner.emplace(hash, static_cast<uint32_t>(i));
  }
  std::vector<std::vector<uint32_t>> chosen(wanting.size());
  // Each call writes only chosen[w] and reads the rest, so the threads need no lock. Numbering the
  // references has to wait until all have finished.
  ParallelFor(wanting.size(), threads_, [&](size_t w) {
    const size_t e = wanting[w];
    static const std::vector<uint64_t> kNone;
    const TreeItem* after = item_of(new_, entries_[e].path);
    const TreeItem* before =
        entries_[e].op == Op::kChange ? item_of(old_, entries_[e].path) : nullptr;
    const std::vector<uint64_t>& mine = after ? after->anchors : kNone;
    const std::vector<uint64_t>& own = before ? before->anchors : kNone;
    std::map<uint32_t, uint32_t> hits;
    for (uint64_t hash : mine) {
      // An anchor the file's own old version holds says nothing about what another source would
      // add. The binary search needs the anchors in ascending order.
      if (std::binary_search(own.begin(), own.end(), hash)) continue;
      auto found = owner.find(hash);
      if (found != owner.end()) ++hits[found->second];
    }
    std::vector<std::pair<uint32_t, uint32_t>> ranked;  // (hits, file)
    for (const auto& [file, count] : hits) {
      // One shared anchor may be chance, so two are asked for, unless the new file has fewer than
      // four in all: a file with 20 anchors needs two hits, one with 3 needs a single one.
      if (count >= 2 || (count >= 1 && mine.size() < 4)) ranked.emplace_back(count, file);
    }
    // Most hits first; ties go to the earlier file, so the choice does not depend on thread
    // timing.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // The file's own old version counts against the space too. With an old file of 40 MiB, 24
    // remain: a source of 30 MiB is passed over, and a lower ranked one of 10 MiB is still taken,
    // hence continue and not break.
    uint64_t space = entries_[e].op == Op::kChange ? entries_[e].old_size : 0;
    for (const auto& [count, file] : ranked) {
      if (chosen[w].size() == kMaxSources) break;
      if (space + unchanged[file]->size > kMaxSourceSpace) continue;
      space += unchanged[file]->size;
      chosen[w].push_back(file);
    }
  });
  // The references in the old tree's order; each entry's sources ascending.
  std::map<uint32_t, uint32_t> reference_of;
  for (const auto& files : chosen) {
    for (uint32_t file : files) reference_of.emplace(file, 0);
  }
  // The map runs in ascending file number, so reference numbers rise with it. If files 2 and 9
  // were chosen, they become references 0 and 1, and an entry that chose 9 and then 2 ends up with
  // the sources 0, 1.
  for (auto& [file, reference] : reference_of) {
    reference = static_cast<uint32_t>(index_.references.size());
    index_.references.push_back({unchanged[file]->path, unchanged[file]->size});
    reference_paths_.push_back(old_dir + "/" + unchanged[file]->path);
  }
  for (size_t w = 0; w < wanting.size(); ++w) {
    Entry& entry = entries_[wanting[w]];
    for (uint32_t file : chosen[w]) entry.sources.push_back(reference_of[file]);
    std::sort(entry.sources.begin(), entry.sources.end());
  }
  stats_->references = index_.references.size();
}

// The reader's rules on paths and names hold for the plan. References count against
// the name limits too; when only they break them, the patch does without.
bool Builder::CheckNames() {
  // Entries and references are checked together first. If that fails and the entries pass alone,
  // the references go, and with them every entry's sources, which are indexes into that list and
  // would otherwise point at nothing.
  Status status = CheckPaths(entries_, index_.references);
  if (!status.ok() && !index_.references.empty() && CheckPaths(entries_, {}).ok()) {
    index_.references.clear();
    for (Entry& entry : entries_) entry.sources.clear();
    reference_paths_.clear();
    stats_->references = 0;
    status = Status();
  }
  if (!status.ok()) {
    *error_ = "the trees need a patch larger than the format allows (" +
              std::string(Detail(status)) + "; at most " + std::to_string(kMaxNames) +
              " files and folders of " + std::to_string(kMaxNameBytes >> 20) +
              " MiB of names together)";
    return false;
  }
  return true;
}

// Every segment gets a zstd job and, where it fits the budget, a suffix-sort job too;
// each job reads its own old slice and new bytes, so that no file is held whole.
bool Builder::PlanV1Segments() {
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (!entry.HasNew() || entry.new_size == 0) continue;
    const auto reader = [&](const std::string& path, uint64_t size) -> RangeReader {
      return [this, &path, size](uint64_t offset, char* out, size_t length) {
        return ReadFileRange(path, size, offset, length, out, error_);
      };
    };
    // In a small budget a changed file gets smaller segments, so that suffix sort, which
    // codes programs best, still fits: first the window halved, down to kMinWindow.
    uint64_t window = window_, segment = segment_;
    const auto suffix_fits = [&] {
      Segment largest;
      largest.old_length = std::min(entry.old_size, window - segment);
      largest.new_length = std::min(entry.new_size, segment);
      if (entry.old_size + entry.new_size <= window) {
        largest.old_length = entry.old_size;
        largest.new_length = entry.new_size;
      }
      return JobMemory(Method::kSuffix, largest, options_.level) <= JobBudget();
    };
    while (entry.op == Op::kChange && options_.suffix_sort && window / 2 >= kMinWindow &&
           !suffix_fits()) {
      window /= 2;
      segment /= 2;
    }
    std::vector<SegmentPlan> plans;
    if (!PlanSegments(entry.op == Op::kChange ? entry.old_size : 0,
                      reader(old_paths_[i], entry.old_size), entry.new_size,
                      reader(new_paths_[i], entry.new_size), window, segment, &plans)) {
      return false;
    }
    for (const SegmentPlan& plan : plans) {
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
        job.memory = JobMemory(method, segment, options_.level);
        if (job.memory > JobBudget()) {
          if (method == Method::kSuffix) continue;  // coded by zstd alone
          *error_ = "building " + entry.path + " needs " +
                    std::to_string((job.memory + kBaseMemory + kMiB - 1) / kMiB) +
                    " MiB of memory, more than the " + std::to_string(budget_ / kMiB) +
                    " MiB allowed (--memory)";
          return false;
        }
        jobs_.push_back(std::move(job));
      }
    }
    if ((segments_planned_ += entry.segments.size()) > kMaxSegments) {
      *error_ = "the patch would need more than " + std::to_string(kMaxSegments) +
                " segments, more than format 1 allows (format 2 has no such limit)";
      return false;
    }
  }
  return true;
}

void Builder::Worker() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] {
      if (cancel_ || next_job_ >= jobs_.size()) return true;
      const Job& job = jobs_[next_job_];
      return next_job_ < job_limit_ && memory_in_use_ + job.memory <= JobBudget();
    });
    if (cancel_ || next_job_ >= jobs_.size()) return;
    Job& job = jobs_[next_job_++];
    memory_in_use_ += job.memory;
    lock.unlock();

    // The writer fills in other fields of the segments meanwhile; these stay put.
    const Entry& entry = entries_[job.entry];
    const Segment& segment = entry.segments[job.segment];
    std::string data, error;
    bool ok = false;
    try {
      std::string old_slice(static_cast<size_t>(segment.old_length), '\0');
      std::string new_part(static_cast<size_t>(segment.new_length), '\0');
      if (ReadFileRange(new_paths_[job.entry], entry.new_size, job.new_offset, segment.new_length,
                        new_part.data(), &error) &&
          (!segment.old_length ||
           ReadFileRange(old_paths_[job.entry], entry.old_size, segment.old_offset,
                         segment.old_length, old_slice.data(), &error))) {
        ok = job.method == Method::kZstd ? EncodeZstd(old_slice, new_part, delta_, &data)
                                         : EncodeSuffix(old_slice, new_part, delta_, &data);
      }
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (ok && data.size() > SegmentDataBound(job.method, segment.new_length)) ok = false;

    lock.lock();
    memory_in_use_ -= job.memory;
    job.ok = ok;
    job.data = std::move(data);
    job.error = std::move(error);
    job.done = true;
    changed_.notify_all();
  }
}

bool Builder::WriteSegments(PatchWriter& writer) {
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
        for (size_t j = job; j < end; ++j) {
          if (!jobs_[j].error.empty()) *error_ = jobs_[j].error;
        }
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
        *error_ = std::string("cannot write the patch (") + std::strerror(error) + ")";
        ok = false;
      }
      Progress("diffing", ++segments_done, segments_total);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = true;
    changed_.notify_all();
  }
  for (std::thread& thread : pool) thread.join();

  return ok;
}

bool Builder::Write(const std::string& patch) {
  Disk* disk = PosixDisk();
  const std::string folder = ParentOf(patch).empty() ? "." : std::string(ParentOf(patch));
  const std::string name(BaseName(patch));
  const std::string temp = name + ".tmp" + std::to_string(getpid());
  const auto failed = [&](const std::string& what, int error) {
    *error_ = what + " (" + std::strerror(error) + ")";
    return false;
  };
  Handle dir, file;
  if (int error = OpenFolder(disk, folder, &dir)) return failed("cannot open " + folder, error);
  disk->UnlinkAt(dir.get(), temp);  // left by an earlier build of this process id
  if (int error = OpenAt(disk, dir.get(), temp, OpenMode::kCreate, &file)) {
    return failed("cannot create " + folder + "/" + temp, error);
  }
  PatchWriter writer(
      [&](const void* data, size_t size) { return disk->Write(file.get(), data, size); }, version_);

  bool ok = version_ == 1 ? WriteSegments(writer) : [&] {
    const ChunkInput input{entries_,
                           old_paths_,
                           new_paths_,
                           reference_paths_,
                           index_.references,
                           options_.level,
                           version_,
                           threads_,
                           budget_,
                           [&](uint64_t done, uint64_t total) { Progress("diffing", done, total); }};
    const bool written = WriteChunks(
        input, [&](const void* data, size_t size) { return writer.AddData(data, size); },
        &index_.chunks, error_);
    stats_->chunks = index_.chunks.size();
    return written;
  }();
  if (ok) {
    Progress("writing", 0, 1);
    index_.version = version_;
    if (int error = writer.Finish(index_)) {
      ok = error == EFBIG ? failed("the patch's index would be larger than a reader takes", error)
                          : failed("cannot write " + temp, error);
    }
  }
  FileInfo info;
  if (ok && disk->Info(file.get(), &info) == 0) stats_->patch_size = info.size;
  if (ok) {
    if (int error = disk->SetMode(file.get(), 0644)) ok = failed("cannot write " + temp, error);
  }
  if (ok) {
    if (int error = disk->Sync(file.get())) ok = failed("cannot write " + temp, error);
  }
  if (int error = file.Close(); ok && error) ok = failed("cannot write " + temp, error);
  if (ok) {
    if (int error = disk->RenameAt(dir.get(), temp, dir.get(), name)) {
      ok = failed("cannot rename " + temp + " to " + patch, error);
    }
  }
  if (ok) {
    if (int error = disk->Sync(dir.get())) ok = failed("cannot sync " + folder, error);
  }
  if (!ok) disk->UnlinkAt(dir.get(), temp);
  return ok;
}

// References are chosen from the finished entries and checked with them, so CheckNames follows
// both. The segments of format 1 come after it, before any file is mapped for a plan that would be
// refused.
bool Builder::RunBuild(const std::string& old_dir, const std::string& new_dir,
                       const std::string& patch) {
  if (!ReadSide(old_dir, &old_, error_) || !ReadSide(new_dir, &new_, error_)) return false;
  if (!Hash(old_dir, new_dir)) return false;
  if (!Plan(old_dir, new_dir)) return false;
  if (version_ >= 2 && options_.references) ChooseReferences(old_dir);
  if (!CheckNames()) return false;
  if (version_ == 1 && !PlanV1Segments()) return false;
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
  ReturnFreedMemory();
  Builder builder(options, stats, error);
  const bool built = builder.Run(old_dir, new_dir, patch_path);
  // The messages name files of the trees, which may hold any bytes.
  *error = Printable(*error);
  return built;
}

}  // namespace vxpatch
