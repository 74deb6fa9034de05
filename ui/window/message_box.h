// A message box's buttons: which it has, in order, what they say in the
// catalogue's language, and what closing the box without one answers.
#pragma once

#include <string>
#include <vector>

#include "records/window.h"

namespace vx::ui {

struct BoxButton {
  MessageBoxResult result;
  std::string text;
};

// The buttons of a box, first (the default) to last, in the language of the
// catalogue's offset; English where the language has no words of its own.
std::vector<BoxButton> BoxButtonsOf(MessageBoxButtons buttons, int language_offset);

// The answer of Escape or the close box: Cancel, or No where the box has no
// Cancel, or OK where it has only that.
MessageBoxResult EscapeAnswer(MessageBoxButtons buttons);

}  // namespace vx::ui
