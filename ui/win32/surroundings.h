// Where the Windows updater runs, for the choice of its front end.
#pragma once

#include "ui/front_end.h"

namespace vx::ui {

// Whether the updater's console is shared with other programs (it was typed
// at a command prompt), and whether a window can be made at all (a hidden one
// is made and destroyed).
WindowsSurroundings LookAround();

}  // namespace vx::ui
