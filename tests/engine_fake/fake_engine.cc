// A patch engine for tests. It reads the patch file named in its command text
// as a script, one step a line, and plays it through the callback:
//
//   <id>            the message with no parameter
//   5 <n>, 6 <n>    the message with a pointer to the number n
//   <id> <text>     the message with the rest of the line as its text
//   result <n>      the number returned when the script ends (default 0)
//   # ...           a comment
//
// A stop answer ends the script with 32769, as the real engine does. The
// engine appends the command text, the wait flag and each answer it got to
// "fake_engine.log" beside the patch file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Callback = void* (*)(uint32_t id, void* param);

std::string g_log_path;

void Record(const std::string& line) {
  if (g_log_path.empty()) return;
  std::ofstream log(g_log_path, std::ios::app);
  log << line << "\n";
}

// The second quoted text of `"folder" "patch" -u `.
bool PatchFileOf(const std::string& command, std::string* patch) {
  size_t q1 = command.find('"');
  size_t q2 = q1 == std::string::npos ? q1 : command.find('"', q1 + 1);
  size_t q3 = q2 == std::string::npos ? q2 : command.find('"', q2 + 1);
  size_t q4 = q3 == std::string::npos ? q3 : command.find('"', q3 + 1);
  if (q4 == std::string::npos) return false;
  *patch = command.substr(q3 + 1, q4 - q3 - 1);
  for (char& c : *patch) {
    if (c == '\\') c = '/';
  }
  return true;
}

uint32_t Play(const char* command, Callback callback, int32_t wait) {
  std::string patch;
  if (!command || !PatchFileOf(command, &patch)) return 1;
  size_t slash = patch.find_last_of('/');
  g_log_path =
      (slash == std::string::npos ? std::string() : patch.substr(0, slash + 1)) + "fake_engine.log";
  Record(std::string("command=") + command);
  Record("wait=" + std::to_string(wait));
  std::ifstream script(patch);
  if (!script) {
    Record("no patch file " + patch);
    return 6;
  }
  uint32_t result = 0;
  std::string line;
  while (std::getline(script, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string head;
    words >> head;
    if (head == "result") {
      words >> result;
      continue;
    }
    uint32_t id = static_cast<uint32_t>(std::strtoul(head.c_str(), nullptr, 10));
    std::string rest;
    size_t blank = line.find(' ');
    if (blank != std::string::npos) rest = line.substr(blank + 1);
    void* answer;
    if (blank == std::string::npos) {
      answer = callback(id, nullptr);
    } else if (id == 5 || id == 6) {
      uint32_t number = static_cast<uint32_t>(std::strtoul(rest.c_str(), nullptr, 10));
      answer = callback(id, &number);
    } else {
      answer = callback(id, const_cast<char*>(rest.c_str()));
    }
    Record("answer " + std::to_string(id) + (answer ? " go" : " stop"));
    if (!answer) return 32769;
  }
  return result;
}

}  // namespace

#ifdef VX_FAKE_ENGINE_NO_ENTRY
extern "C" __attribute__((visibility("default"))) uint32_t RTPatchApplyOther(const char* command,
                                                                             Callback callback,
                                                                             int32_t wait) {
  return Play(command, callback, wait);
}
#else
extern "C" __attribute__((visibility("default"))) uint32_t RTPatchApply32(const char* command,
                                                                          Callback callback,
                                                                          int32_t wait) {
  return Play(command, callback, wait);
}
#endif
