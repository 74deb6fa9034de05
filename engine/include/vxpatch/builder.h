// Building a patch from two folder trees: the publisher's side of the engine, used by
// `vxpatch build` and by the release builder of the publisher toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vxpatch {

struct BuildProgress {
  const char* phase;  // "hashing", "diffing", "writing"
  uint64_t done;
  uint64_t total;
};

struct BuildOptions {
  unsigned threads = 0;  // 0: one per core
  int level = 19;        // zstd level of every frame
  uint32_t version = 0;  // format to write; 0: the newest (kFormatVersion)
  // Bytes of memory the build may use at once for the old data being matched, its
  // index, the transform's copies and the delta jobs; 0: 512 MiB. In a smaller budget
  // jobs wait for one another; a file whose chunk would not fit alone is coded without
  // its unchanged sources, then without the transform, and the build fails, naming it,
  // when it still does not fit. In format 1 each job reads its own slice of the files; a
  // segment whose suffix-sort job would not fit is coded by zstd alone, and one whose
  // zstd job would not fit is refused by name.
  uint64_t memory_budget = 0;
  // Version 2: deltas may also copy from old files the patch leaves unchanged.
  bool references = true;
  // Version 1 only. Try the suffix-sort delta too and keep the smaller; files whose
  // old and new size together exceed `window` are cut into segments of `segment` new
  // bytes, each with an old slice of window - segment bytes (0: the defaults).
  bool suffix_sort = true;
  uint64_t window = 0;
  uint64_t segment = 0;
  std::function<void(const BuildProgress&)> progress;  // called from the calling thread
};

struct BuildStats {
  uint64_t changed = 0, added = 0, deleted = 0, folders_created = 0, folders_deleted = 0;
  uint64_t unchanged = 0;
  uint64_t segments_zstd = 0, segments_suffix = 0;  // version 1
  uint64_t chunks = 0, references = 0;              // version 2
  uint64_t patch_size = 0;
};

// Diffs `old_dir` against `new_dir` and writes the patch to `patch_path` (written
// beside and renamed into place). The output depends only on the two trees and on
// `level`, `version`, `references`, `suffix_sort`, `window` and `segment`, never on
// threads, and on memory only where a file must be coded the cheaper way. Symbolic
// links, names that differ only in case within one tree, and a file that becomes a
// folder or back are refused. False with a message in *error on failure.
bool BuildPatch(const std::string& old_dir, const std::string& new_dir,
                const std::string& patch_path, const BuildOptions& options, BuildStats* stats,
                std::string* error);

}  // namespace vxpatch
