// The console front end's settings that only the environment gives
// (VXUPDATE_EVENTS, VXUPDATE_ANSWER, VXUPDATE_OFFER, VXUPDATE_SHIFT,
// VXUPDATE_CTRL). A value the program does not know is refused, as the same
// word given as an option is, instead of being silently taken for the default.
#pragma once

#include <string>

namespace vx::ui {

// False with a message naming the variable when one of the settings holds a
// value the console does not know. An empty value counts as unset.
bool CheckConsoleSettings(std::string* error);

}  // namespace vx::ui
