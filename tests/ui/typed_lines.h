// Answers typed at the console, for tests: when they run out, a wait for one
// counts as cut short.
#pragma once

#include <deque>
#include <string>

#include "ui/console/console_input.h"

namespace vx::testing {

class TypedLines : public ui::LineSource {
 public:
  explicit TypedLines(std::deque<std::string> lines) : lines_(std::move(lines)) {}
  bool ReadLine(std::string* line) override {
    if (lines_.empty()) return false;
    *line = lines_.front();
    lines_.pop_front();
    return true;
  }
  void Interrupt() override {}

 private:
  std::deque<std::string> lines_;
};

}  // namespace vx::testing
