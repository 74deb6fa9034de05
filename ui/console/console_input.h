// Where the console's answers come from: lines typed on the terminal.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace vx::ui {

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line, without its line end. False at the end of the input, or
  // when the wait was interrupted (a close request came meanwhile). Any thread.
  virtual bool ReadLine(std::string* line) = 0;
  // Ends the waits in progress with false; later reads wait again.
  virtual void Interrupt() = 0;
};

// The terminal's lines, read from standard input (platform::Term()) by a
// thread of their own (started at the first read), so that a wait for an
// answer can be cut short. The thread is never joined: it may stay blocked in
// its read until the process ends, which is why it reads the input itself and
// not a stdio stream.
class TerminalInput : public LineSource {
 public:
  TerminalInput();
  ~TerminalInput() override;
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;
  bool ReadLine(std::string* line) override;
  void Interrupt() override;

 private:
  struct Shared {
    std::mutex mu;
    std::condition_variable changed;
    std::deque<std::string> lines;
    bool ended = false;
    unsigned interrupts = 0;
  };
  static void Read(Shared* shared);
  bool started_ = false;
  // Shared with the reader thread, which may outlive this object.
  Shared* shared_;
};

}  // namespace vx::ui
