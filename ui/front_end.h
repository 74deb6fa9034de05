// Which front end a run uses, and whether the window can be shown at all.
//
// Qt ends the process (SIGABRT) when none of its platforms can open a
// display, so the window is chosen only for a display that was found to open
// before Qt starts; otherwise the console stands in and says why.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::ui {

enum class FrontEnd { kConsole, kWindow };

// Opens each kind of display the window can use, and closes it again.
class DisplayProbe {
 public:
  virtual ~DisplayProbe() = default;
  // The X server that `display` (as DISPLAY gives it) names accepts us.
  virtual bool OpensX11(std::string_view display) = 0;
  // A Wayland compositor listens on the socket at `path`.
  virtual bool OpensWayland(std::string_view path) = 0;
  // Qt has a platform plugin of this name ("xcb", "wayland").
  virtual bool HasQtPlatform(std::string_view name) = 0;
};

// The environment variables that say where a display is; unset: nullopt.
struct DisplayEnvironment {
  std::optional<std::string> display;          // DISPLAY
  std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY
  std::optional<std::string> runtime_dir;      // XDG_RUNTIME_DIR
  std::optional<std::string> qt_platform;      // QT_QPA_PLATFORM
};

DisplayEnvironment ReadDisplayEnvironment();

struct FrontEndChoice {
  FrontEnd front_end = FrontEnd::kConsole;
  // The Qt platform that was found to open, for QT_QPA_PLATFORM; empty: the
  // one the environment names already.
  std::string qt_platform;
  // Why the console stands in for a window that was asked for or expected.
  std::string reason;
  // VXUPDATE_FRONTEND holds a value nobody knows; the updater does not start.
  std::string error;
};

// VXUPDATE_FRONTEND (`requested`: "console", "window" or empty) decides;
// without it the window is used when the environment names a display. The
// window needs a display that `probe` opens; a null probe means the program
// was built without a window.
FrontEndChoice ChooseFrontEnd(std::string_view requested, const DisplayEnvironment& environment,
                              DisplayProbe* probe);

// What the Windows build knows of where it runs.
struct WindowsSurroundings {
  // Started from a console that other programs use too (a command prompt, a
  // launcher's console), where the person at it uses the updater's options.
  bool console_shared = false;
  // The system can show a window (Wine without an X display cannot).
  bool window_opens = false;
};

// The Windows build's choice: VXUPDATE_FRONTEND decides as above; without it
// the window, unless the updater runs in a console it shares, or no window
// can be shown at all.
FrontEndChoice ChooseWindowsFrontEnd(std::string_view requested, const WindowsSurroundings& here);

}  // namespace vx::ui
