/*
 * Looks up user folders, reading the environment through Env. UserDir tries the variable first,
 * then scans user-dirs.dirs line by line, and returns the fallback unchecked when neither gives an
 * absolute path.
 */
#include "platform/posix/xdg.h"

#include "platform/files.h"
#include "platform/system.h"

namespace vx::platform::posix {

std::string Env(std::string_view name) {
  std::string value;
  return Sys().GetEnv(name, &value) ? value : std::string();
}

std::string Home() {
  std::string home = Env("HOME");
  return home.empty() ? std::string("/") : home;
}

std::string AbsoluteEnv(const char* name, const std::string& fallback) {
  std::string value = Env(name);
  return !value.empty() && value[0] == '/' ? value : fallback;
}

std::string UserDir(const std::string& key, const std::string& fallback) {
  std::string value = Env(key);
  if (!value.empty() && value[0] == '/') return value;
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME", Home() + "/.config");
  std::string dirs;
  if (!ReadWholeFile(config + "/user-dirs.dirs", &dirs)) return fallback;
  size_t start = 0;
  while (start < dirs.size()) {
    size_t end = dirs.find('\n', start);
    if (end == std::string::npos) end = dirs.size();
    std::string line = dirs.substr(start, end - start);
    start = end + 1;
    // Matching the "=" too passes over longer names that begin with the key.
    if (line.rfind(key + "=", 0) != 0) continue;
    line = line.substr(key.size() + 1);
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
      line = line.substr(1, line.size() - 2);
    }
    // With HOME=/home/u, "$HOME/Desktop" becomes "/home/u/Desktop"; no other variable is expanded.
    if (line.rfind("$HOME", 0) == 0) line = Home() + line.substr(5);
    // An empty or relative value does not end the search: a later line for the key may still
    // match.
    if (!line.empty() && line[0] == '/') return line;
  }
  return fallback;
}

}  // namespace vx::platform::posix
