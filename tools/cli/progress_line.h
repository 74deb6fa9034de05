// Progress of long work in the toolkit's programs, shown as the updater's
// console shows its bars: on a terminal one line, drawn again in place as the
// work goes on; elsewhere (a pipe, a file, a CI log) plain lines, one at each
// phase and at each quarter of it, so that a log shows how far a run came.
//
// Not thread-safe: call it from the thread that runs the work.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vx::tools {

class ProgressLine {
 public:
  // `progress` receives the progress (stderr in our programs); `terminal`
  // says whether it is one. Plain lines go to `progress` as well.
  ProgressLine(std::FILE* progress, bool terminal);
  ~ProgressLine();  // clears a line left on the terminal
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `item` (a patch's name) is in `phase`, `done` of `total` units through it.
  // `item` is printed as given: make what comes from outside printable first.
  void Show(std::string_view item, std::string_view phase, uint64_t done, uint64_t total);
  // Writes a whole line to `out` (which may be the same terminal), taking the
  // progress line out of its way first and drawing it again after.
  void Print(std::FILE* out, std::string_view line);
  // Takes the progress line off the terminal, e.g. when the item is done.
  void Clear();

 private:
  void Draw();
  std::FILE* progress_;
  bool terminal_;
  bool shown_ = false;
  std::string drawn_;
  std::string item_, phase_;  // of the last plain line
  int quarter_ = -1;
};

// "0.4 s", "12.3 s", "4 min 05 s".
std::string DurationText(double seconds);

}  // namespace vx::tools
