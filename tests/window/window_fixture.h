// The fixture of the window logic's tests, which both the Linux and the
// Windows test programs build: a game folder of its own as the current
// folder, a registry of the test's own in memory (the logic only reads and
// writes the updater's settings there; the registry services are tested on
// each system by themselves), a recording window and shell, and the records
// back at their start.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/registry.h"
#include "tests/support/recording_shell.h"
#include "tests/support/recording_window.h"
#include "tests/support/scratch_folder.h"

namespace vx::testing {

// Keys and names matched without regard to case, as the registry does.
class MemoryRegistry : public platform::Registry {
 public:
  bool KeyExists(platform::Hive hive, std::string_view key) override;
  bool ReadText(platform::Hive hive, std::string_view key, std::string_view name, size_t max_chars,
                std::string* text) override;
  bool WriteText(platform::Hive hive, std::string_view key, std::string_view name,
                 std::string_view text) override;
  bool ReadNumber(platform::Hive hive, std::string_view key, std::string_view name,
                  uint32_t* number) override;
  bool WriteNumber(platform::Hive hive, std::string_view key, std::string_view name,
                   uint32_t number) override;
  DeleteOutcome DeleteValue(platform::Hive hive, std::string_view key,
                            std::string_view name) override;

 private:
  static std::string Path(platform::Hive hive, std::string_view key, std::string_view name);
  platform::ScopedService<platform::Registry> installed_{platform::RegSlot(), this};
  std::mutex mu_;
  std::map<std::string, std::string> texts_;
  std::map<std::string, uint32_t> numbers_;
};

class WindowLogicTest : public ScratchFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A 24-bit bitmap file in the skins folder, of one colour (0x00BBGGRR).
  void PutSkin(const std::string& name, int width = 618, int height = 447,
               uint32_t colour = 0x008000);
  void SetSetting(const std::string& name, const std::string& value);
  // The stored value, or "(missing)".
  std::string Setting(const std::string& name);

  MemoryRegistry registry_;
  RecordingWindow window_;
  RecordingShell shell_;
};

// A bitmap file's bytes: `width` x `height` pixels of one colour, 24 bits.
std::string BitmapFile(int width, int height, uint32_t colour);

}  // namespace vx::testing
