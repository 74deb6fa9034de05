/*
 * Carries one run from start-up to exit code. ParseCommandLine stores what it finds in g_session,
 * and RunUpdater reads InternalMode from there to decide on the mutexes, so parsing has to come
 * before their creation.
 */
#include "session/entry.h"

#include "platform/system.h"
#include "platform/text.h"
#include "records/message_text.h"
#include "records/session_flags.h"
#include "records/window.h"

namespace vx {
namespace {}  // namespace

std::string CommandTailFromArgs(const std::vector<std::string>& args) {
  std::string tail;
  for (size_t i = 1; i < args.size(); ++i) {
    if (i > 1) tail.push_back(' ');
    tail += args[i];
  }
  return tail;
}

void ParseCommandLine(std::string_view arg0, std::string_view tail) {
  g_session.InternalMode = false;
  // Without a blank both words are the whole tail. Otherwise word2 is everything after the first
  // blank: "success -launch" matches both keywords, but in "-auto success x" word2 is "success x"
  // and matches none.
  std::string_view word1 = tail, word2 = tail;
  size_t space = tail.find(' ');
  if (!tail.empty() && space != std::string_view::npos) {
    word1 = TrimWhiteSpace(tail.substr(0, space));
    word2 = TrimWhiteSpace(tail.substr(space + 1));
  }
  auto either = [&](std::string_view keyword) {
    return EqualsNoCase(word1, keyword) || EqualsNoCase(word2, keyword);
  };

  g_session.RestartResult = 0;
  g_session.ContinuesRestart = false;
  static const struct {
    const char* word;
    int id;
  } kResults[] = {{"success", 2071}, {"failure1", 2072}, {"failure2", 2073}, {"failure3", 2074}};
  for (const auto& result : kResults) {
    if (either(result.word)) {
      g_session.RestartResult = result.id;
      g_session.ContinuesRestart = true;
      break;
    }
  }

  g_session.LaunchOnClose = either("-launch");
  g_session.InternalLaunchKind = LaunchKind::kNone;
  g_session.AutoMode = false;
  // Tested before argument 0, so "-auto" in the tail keeps InternalMode false even when argument 0
  // is "-internal", and the mutexes are created.
  if (either("-auto")) {
    g_session.AutoMode = true;
    g_session.LaunchOnClose = true;
  } else if (EqualsNoCase(arg0, "-internal") || EqualsNoCase(arg0, "-internaldmc")) {
    g_session.InternalLaunchKind =
        EqualsNoCase(arg0, "-internal") ? LaunchKind::kInternal : LaunchKind::kInternalDmc;
    g_session.InternalMode = true;
    g_session.AutoMode = true;
    g_session.LaunchOnClose = true;
  }
  g_session.GameMutexExisted = false;
  g_session.ToolsetMutexExisted = false;
}

void CreateInstanceMutexes() {
  auto game = platform::Sys().CreateNamedMutex(kGameMutexName, true);
  g_session.GameMutex = std::move(game.handle);
  // Stays false when no handle was obtained, so a failed creation does not count as another
  // instance.
  g_session.GameMutexExisted = g_session.GameMutex && game.already_existed;
  auto toolset = platform::Sys().CreateNamedMutex(kToolsetMutexName, true);
  g_session.ToolsetMutex = std::move(toolset.handle);
  g_session.ToolsetMutexExisted = g_session.ToolsetMutex && toolset.already_existed;
}

void ReleaseInstanceMutexes() {
  // Empty pointers are skipped, so this also works in internal mode, where no mutex was created.
  // Ownership is released before reset() destroys the object.
  for (auto* mutex : {&g_session.GameMutex, &g_session.ToolsetMutex}) {
    if (*mutex) {
      (*mutex)->Release();
      mutex->reset();
    }
  }
}

int RunUpdater(std::string_view arg0, std::string_view tail,
               const std::function<void()>& run_window) {
  // A failure here returns 1 before the command line is parsed or a mutex exists, so there is
  // nothing to release.
  if (!platform::Sys().StartSockets()) {
    MainWindow().ShowMessageBox(GetBaseMessageText(kSocketsFailedMessage), "VXUpdate",
                                MessageBoxButtons::kOk, MessageBoxIcon::kNone);
    return 1;
  }
  ParseCommandLine(arg0, tail);
  if (!g_session.InternalMode) CreateInstanceMutexes();
  run_window();
  ReleaseInstanceMutexes();
  return 0;
}

}  // namespace vx
