#include "tools/cli/progress_line.h"

#include <cinttypes>

namespace vx::tools {
namespace {

// Erases the line the cursor is on and goes back to its start.
constexpr char kEraseLine[] = "\r\x1b[2K";
// The width the line keeps within: that of the smallest common terminal.
constexpr size_t kWidth = 79;

}  // namespace

ProgressLine::ProgressLine(std::FILE* progress, bool terminal)
    : progress_(progress), terminal_(terminal) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Show(std::string_view item, std::string_view phase, uint64_t done,
                        uint64_t total) {
  const int percent = total ? static_cast<int>(done >= total ? 100 : done * 100 / total) : 0;
  if (!terminal_) {
    // Plain lines: one when a phase begins, one at each quarter after that.
    const int quarter = percent / 25;
    if (item == item_ && phase == phase_ && quarter <= quarter_) return;
    item_ = item;
    phase_ = phase;
    quarter_ = quarter;
    std::fprintf(progress_, "%.*s: %.*s %d%%\n", static_cast<int>(item.size()), item.data(),
                 static_cast<int>(phase.size()), phase.data(), percent);
    std::fflush(progress_);
    return;
  }
  char counts[64];
  std::snprintf(counts, sizeof counts, " %3d%% (%" PRIu64 "/%" PRIu64 ")", percent, done, total);
  std::string tail = ": " + std::string(phase) + counts;
  // A line wider than the terminal would wrap, and the next draw could not
  // take it back: long names lose their beginning.
  std::string head(item);
  if (head.size() + tail.size() > kWidth && kWidth > tail.size() + 3) {
    head = "..." + head.substr(head.size() - (kWidth - tail.size() - 3));
  }
  std::string text = head + tail;
  if (shown_ && text == drawn_) return;  // nothing a user could see change
  drawn_ = std::move(text);
  Draw();
}

void ProgressLine::Draw() {
  std::fputs(kEraseLine, progress_);
  std::fputs(drawn_.c_str(), progress_);
  std::fflush(progress_);
  shown_ = true;
}

void ProgressLine::Print(std::FILE* out, std::string_view line) {
  const bool was_shown = shown_;
  Clear();
  std::fprintf(out, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(out);
  if (was_shown && terminal_) Draw();
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs(kEraseLine, progress_);
  std::fflush(progress_);
  shown_ = false;
}

std::string DurationText(double seconds) {
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else {
    const auto whole = static_cast<uint64_t>(seconds + 0.5);
    std::snprintf(text, sizeof text, "%" PRIu64 " min %02" PRIu64 " s", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace vx::tools
