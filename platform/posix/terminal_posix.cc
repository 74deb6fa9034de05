// The terminal on POSIX: standard input read as it comes, and terminals that
// take ANSI control sequences (the console writes those itself).
#include <errno.h>
#include <unistd.h>

#include "platform/posix/services_posix.h"
#include "platform/terminal.h"

namespace vx::platform {
namespace {

class PosixTerminal : public Terminal {
 public:
  int64_t ReadInput(char* buffer, size_t size) override {
    for (;;) {
      ssize_t n = read(0, buffer, size);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }
  TerminalKind PrepareOutput(int stream) override {
    return (stream == 1 || stream == 2) && isatty(stream) ? TerminalKind::kSequences
                                                          : TerminalKind::kNone;
  }
  // Never asked for: no POSIX terminal is of the kind that takes calls.
  void SetColour(int, uint32_t) override {}
  void ClearLine(int) override {}
  void SetTitle(std::string_view) override {}
  bool TitleByCall() override { return false; }
};

PosixTerminal g_terminal;

}  // namespace

namespace posix {
void InstallTerminal() { TermSlot().Exchange(&g_terminal); }
}  // namespace posix

}  // namespace vx::platform
