// The pieces of the builder: reading the two trees and planning segments.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vxpatch/sha256.h"

namespace vxpatch {

struct TreeItem {
  std::string path;  // relative, '/' separated
  bool folder = false;
  uint64_t size = 0;
  bool executable = false;
  Sha256Digest sha{};
};

// Every file and folder below `root`, sorted by path; false on symbolic links, other
// special files, unreadable folders and paths a patch cannot hold.
bool ScanTree(const std::string& root, std::vector<TreeItem>* items, std::string* error);

// A whole file mapped read-only; empty files map to nothing.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool Open(const std::string& path, std::string* error);
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

bool HashFile(const std::string& path, Sha256Digest* digest, std::string* error);

// Runs body(0..count-1) on `threads` threads; returns when all are done.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& body);

struct SegmentPlan {
  uint64_t old_offset = 0, old_length = 0;
  uint64_t new_offset = 0, new_length = 0;
};

// Cuts a changed (or, with an empty `old`, added) file into segments. When old and
// new together fit `window` there is one segment over both. Otherwise each segment
// of `segment` new bytes gets the old slice of window - segment bytes that holds the
// most of the content its new bytes share with the old file (found through
// content-defined anchors), so that inserted and removed blocks do not lose matches.
std::vector<SegmentPlan> PlanSegments(std::string_view old, std::string_view target,
                                      uint64_t window, uint64_t segment);

}  // namespace vxpatch
