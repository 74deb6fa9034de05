// The XDG base and user folders of the current user.
#pragma once

#include <string>
#include <string_view>

namespace vx::platform::posix {

// An environment variable, or "" when unset. Read through the system service,
// so that a test's environment stands in for the process's.
std::string Env(std::string_view name);
// $HOME, or "/" without one.
std::string Home();
// An absolute value of the variable, else the fallback (XDG ignores relative ones).
std::string AbsoluteEnv(const char* name, const std::string& fallback);
// A folder of ~/.config/user-dirs.dirs ("XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR"...),
// where the environment does not name one; the fallback when neither does.
std::string UserDir(const std::string& key, const std::string& fallback);

}  // namespace vx::platform::posix
