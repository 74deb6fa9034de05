// The match scan of bsdiff 4.3 (Colin Percival), shared by both formats' encoders:
// version 1 searches a suffix array of an old slice, version 2 a hash index of the
// whole old space. Matches are taken where they beat the current diagonal by more than
// eight bytes, then extended forward and backward while more than half their bytes
// agree, so that scattered edits stay inside one copy.
#pragma once

#include <cstdint>

namespace vxpatch {

// `search(scan, hint, &pos)` gives the length of the longest match it finds of the new
// bytes at `scan` (the old position is set in pos; `hint` is where the current diagonal
// points), or a negative number to give up. `emit(new_from, old_from, copy, literal,
// seek)` takes each triple: `copy` bytes of the new data at new_from approximate the old
// bytes at old_from, the next `literal` new bytes are new, then the old position moves
// by `seek`. False when the search gave up.
template <class Search, class Emit>
bool BsdiffScan(const uint8_t* old, int64_t old_size, const uint8_t* target, int64_t new_size,
                Search search, Emit emit) {
  int64_t scan = 0, len = 0, pos = 0;
  int64_t last_scan = 0, last_pos = 0, last_offset = 0;
  while (scan < new_size) {
    int64_t old_score = 0;
    int64_t scsc = scan += len;
    for (; scan < new_size; ++scan) {
      len = search(scan, scan + last_offset, &pos);
      if (len < 0) return false;
      for (; scsc < scan + len; ++scsc) {
        if (scsc + last_offset < old_size && old[scsc + last_offset] == target[scsc]) ++old_score;
      }
      if ((len == old_score && len != 0) || len > old_score + 8) break;
      if (scan + last_offset < old_size && old[scan + last_offset] == target[scan]) --old_score;
    }
    if (len == old_score && scan != new_size) continue;

    // Extend the previous match forward and this one backward while they hold more
    // than half their bytes, then split any overlap where it scores best.
    int64_t s = 0, best = 0, len_forward = 0;
    for (int64_t i = 0; last_scan + i < scan && last_pos + i < old_size;) {
      if (old[last_pos + i] == target[last_scan + i]) ++s;
      ++i;
      if (s * 2 - i > best * 2 - len_forward) {
        best = s;
        len_forward = i;
      }
    }
    int64_t len_back = 0;
    if (scan < new_size) {
      s = 0;
      best = 0;
      for (int64_t i = 1; scan >= last_scan + i && pos >= i; ++i) {
        if (old[pos - i] == target[scan - i]) ++s;
        if (s * 2 - i > best * 2 - len_back) {
          best = s;
          len_back = i;
        }
      }
    }
    if (last_scan + len_forward > scan - len_back) {
      const int64_t overlap = (last_scan + len_forward) - (scan - len_back);
      s = 0;
      best = 0;
      int64_t len_split = 0;
      for (int64_t i = 0; i < overlap; ++i) {
        if (target[last_scan + len_forward - overlap + i] ==
            old[last_pos + len_forward - overlap + i]) {
          ++s;
        }
        if (target[scan - len_back + i] == old[pos - len_back + i]) --s;
        if (s > best) {
          best = s;
          len_split = i + 1;
        }
      }
      len_forward += len_split - overlap;
      len_back -= len_split;
    }

    emit(last_scan, last_pos, len_forward, (scan - len_back) - (last_scan + len_forward),
         (pos - len_back) - (last_pos + len_forward));
    last_scan = scan - len_back;
    last_pos = pos - len_back;
    last_offset = pos - scan;
  }
  return true;
}

}  // namespace vxpatch
