// Whether Qt can open a display here, found out before Qt starts (Qt ends the
// process when none of its platforms can).
#pragma once

#include <string_view>

#include "ui/front_end.h"

namespace vx::ui {

// Connects as Qt's own platforms would (libxcb for X, the compositor's socket
// for Wayland) and closes again; looks for Qt's platform plugins where Qt
// looks for them. Blocks for as long as such a connection takes.
class QtDisplayProbe : public DisplayProbe {
 public:
  bool OpensX11(std::string_view display) override;
  bool OpensWayland(std::string_view path) override;
  bool HasQtPlatform(std::string_view name) override;
};

// Makes Qt start on this platform (QT_QPA_PLATFORM); before the application
// object exists.
void UseQtPlatform(std::string_view name);

}  // namespace vx::ui
