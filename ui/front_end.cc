/*
 * Decides between the console and a window from the requested word and the displays that can be
 * opened. ChooseFrontEnd rejects unknown words first, then tries each Qt platform through the
 * probe and takes the first that opens, collecting a reason for each one that fails.
 * ChooseWindowsFrontEnd reuses it with no probe, just to check the word, and then decides from its
 * own facts. Neither sets front_end to anything but kWindow, so every other path returns the
 * default of FrontEndChoice.
 */
#include "ui/front_end.h"

#include <vector>

#include "platform/system.h"

namespace vx::ui {
namespace {

// Keeps an unset variable apart from an empty one; NonEmpty then treats both as not given.
std::optional<std::string> Variable(const char* name) {
  std::string value;
  if (!platform::Sys().GetEnv(name, &value)) return std::nullopt;
  return value;
}

bool NonEmpty(const std::optional<std::string>& value) { return value && !value->empty(); }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Where the Wayland client library looks for the compositor: an absolute
// WAYLAND_DISPLAY as it is, else a name in the runtime folder.
std::optional<std::string> WaylandSocket(const DisplayEnvironment& environment) {
  // The caller must have checked that the name is set and not empty, as front() needs a character.
  // "wayland-0" in "/run/user/1000" becomes "/run/user/1000/wayland-0"; without a runtime folder a
  // relative name leads nowhere.
  const std::string& name = *environment.wayland_display;
  if (name.front() == '/') return name;
  if (!NonEmpty(environment.runtime_dir)) return std::nullopt;
  return *environment.runtime_dir + "/" + name;
}

// Whether one Qt platform can start here; when not, *why says so.
bool PlatformOpens(std::string_view name, const DisplayEnvironment& environment,
                   DisplayProbe& probe, bool check_plugin, std::string* why) {
  const bool x11 = name == "xcb";
  // The prefix also covers variants such as "wayland-egl".
  const bool wayland = name.substr(0, 7) == "wayland";
  if (!x11 && !wayland) return true;  // offscreen, vnc, eglfs...: no display to open
  if (x11) {
    if (!NonEmpty(environment.display)) {
      *why = "Qt's platform \"xcb\" needs DISPLAY, which is not set";
      return false;
    }
    if (!probe.OpensX11(*environment.display)) {
      *why = "the X display " + Quoted(*environment.display) + " cannot be opened";
      return false;
    }
  } else {
    if (!NonEmpty(environment.wayland_display)) {
      *why = "Qt's platform " + Quoted(name) + " needs WAYLAND_DISPLAY, which is not set";
      return false;
    }
    std::optional<std::string> socket = WaylandSocket(environment);
    if (!socket || !probe.OpensWayland(*socket)) {
      *why = "the Wayland display " + Quoted(*environment.wayland_display) + " cannot be opened" +
             (socket ? "" : " (XDG_RUNTIME_DIR is not set)");
      return false;
    }
  }
  // Variants of Wayland are looked up under the one name "wayland", though the message quotes the
  // name that was asked for.
  if (check_plugin && !probe.HasQtPlatform(x11 ? "xcb" : "wayland")) {
    *why = "Qt has no " + Quoted(name) + " platform plugin";
    return false;
  }
  return true;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

}  // namespace

DisplayEnvironment ReadDisplayEnvironment() {
  return {Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"), Variable("XDG_RUNTIME_DIR"),
          Variable("QT_QPA_PLATFORM")};
}

FrontEndChoice ChooseFrontEnd(std::string_view requested, const DisplayEnvironment& environment,
                              DisplayProbe* probe) {
  FrontEndChoice choice;
  const bool asked = requested == "window" || requested == "qt";
  if (!asked && !requested.empty() && requested != "console") {
    choice.error = "VXUPDATE_FRONTEND takes console or window, not " + Quoted(requested);
    return choice;
  }
  // Without a probe no display can be tested, so the function ends here with only the word
  // checked.
  if (requested == "console" || !probe) return choice;
  const bool display_named = NonEmpty(environment.display) || NonEmpty(environment.wayland_display);
  // With nothing requested and no display named, the console is the normal case, and no reason is
  // given.
  if (!asked && !display_named) return choice;

  std::vector<std::string> problems;
  if (NonEmpty(environment.qt_platform)) {
    // Qt tries the platforms of the list in order and starts on the first that opens.
    std::string_view list = *environment.qt_platform;
    while (!list.empty()) {
      const size_t end = list.find(';');
      std::string_view entry = list.substr(0, end);
      list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
      // Options after a colon are cut off, so "xcb:name=value" is tested as "xcb". Empty entries,
      // as in "xcb;;wayland", are skipped.
      const std::string_view name = entry.substr(0, entry.find(':'));
      if (name.empty()) continue;
      std::string why;
      if (PlatformOpens(name, environment, *probe, /*check_plugin=*/false, &why)) {
        // qt_platform is not set on this path, because Qt reads QT_QPA_PLATFORM itself.
        choice.front_end = FrontEnd::kWindow;
        return choice;
      }
      problems.push_back(why);
    }
  } else {
    // Qt's own order: Wayland first where a compositor is named, then X.
    std::vector<const char*> candidates;
    if (NonEmpty(environment.wayland_display)) candidates.push_back("wayland");
    if (NonEmpty(environment.display)) candidates.push_back("xcb");
    for (const char* name : candidates) {
      std::string why;
      if (PlatformOpens(name, environment, *probe, /*check_plugin=*/true, &why)) {
        choice.front_end = FrontEnd::kWindow;
        // Passes on the platform that was tested, so that the caller can start Qt on that one.
        choice.qt_platform = name;
        return choice;
      }
      problems.push_back(why);
    }
  }
  // Empty when there was nothing to try, for example when a window was requested with neither
  // display variable set.
  if (problems.empty()) {
    problems.push_back(
        "VXUPDATE_FRONTEND=window, but no display is named (DISPLAY, "
        "WAYLAND_DISPLAY)");
  }
  choice.reason = Joined(problems);
  return choice;
}

FrontEndChoice ChooseWindowsFrontEnd(std::string_view requested, const WindowsSurroundings& here) {
  // The values and their errors are those of every build.
  FrontEndChoice choice = ChooseFrontEnd(requested, {}, nullptr);
  if (!choice.error.empty() || requested == "console") return choice;
  const bool asked = requested == "window" || requested == "qt";
  // A shared console keeps the run there unless a window was asked for by name.
  if (!asked && here.console_shared) return choice;
  if (here.window_opens) {
    choice.front_end = FrontEnd::kWindow;
  } else if (asked) {
    // Only an explicit request gets a reason; without one the console is used silently.
    choice.reason = "VXUPDATE_FRONTEND=window, but no window can be shown here";
  }
  return choice;
}

}  // namespace vx::ui
