/*
 * Backs the window logic's tests with an in-memory registry, reset global records and generated
 * bitmap skins. SetUp points g_install at the settings key that SetSetting and Setting then use.
 * MemoryRegistry keeps texts and numbers in two maps under the same flattened, lower-case path,
 * both guarded by one mutex. A write to one map erases the path from the other, so a value has one
 * type at a time.
 */
#include "tests/window/window_fixture.h"

#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "records/session_flags.h"

namespace vx::testing {

// Two backslashes part key from name, so a value is never taken for a subkey: key "A\B" with name
// "C" under HKCU gives hkcu\a\b\\c, while key "A\B\C" starts with hkcu\a\b\c\\.
std::string MemoryRegistry::Path(platform::Hive hive, std::string_view key, std::string_view name) {
  std::string path = hive == platform::Hive::kLocalMachine ? "HKLM\\" : "HKCU\\";
  path.append(key).append("\\\\").append(name);
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return path;
}

bool MemoryRegistry::KeyExists(platform::Hive hive, std::string_view key) {
  // The empty name leaves a prefix ending in the two backslashes. lower_bound finds the first path
  // not below it, so one comparison per map is enough. A key that holds just subkeys, and no value
  // itself, does not exist here.
  const std::string prefix = Path(hive, key, "");
  std::lock_guard<std::mutex> lock(mu_);
  auto below = [&](const auto& values) {
    auto it = values.lower_bound(prefix);
    return it != values.end() && it->first.compare(0, prefix.size(), prefix) == 0;
  };
  return below(texts_) || below(numbers_);
}

bool MemoryRegistry::ReadText(platform::Hive hive, std::string_view key, std::string_view name,
                              size_t max_chars, std::string* text) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = texts_.find(Path(hive, key, name));
  // A text longer than max_chars fails like a missing one, and *text stays as it was.
  if (it == texts_.end() || it->second.size() > max_chars) return false;
  *text = it->second;
  return true;
}

bool MemoryRegistry::WriteText(platform::Hive hive, std::string_view key, std::string_view name,
                               std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  numbers_.erase(Path(hive, key, name));
  texts_[Path(hive, key, name)] = std::string(text);
  return true;
}

bool MemoryRegistry::ReadNumber(platform::Hive hive, std::string_view key, std::string_view name,
                                uint32_t* number) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = numbers_.find(Path(hive, key, name));
  if (it == numbers_.end()) return false;
  *number = it->second;
  return true;
}

bool MemoryRegistry::WriteNumber(platform::Hive hive, std::string_view key, std::string_view name,
                                 uint32_t number) {
  std::lock_guard<std::mutex> lock(mu_);
  texts_.erase(Path(hive, key, name));
  numbers_[Path(hive, key, name)] = number;
  return true;
}

platform::Registry::DeleteOutcome MemoryRegistry::DeleteValue(platform::Hive hive,
                                                              std::string_view key,
                                                              std::string_view name) {
  // KeyExists takes mu_ itself and the mutex is not recursive, so this call must come before the
  // lock.
  if (!KeyExists(hive, key)) return DeleteOutcome::kKeyMissing;
  std::lock_guard<std::mutex> lock(mu_);
  const std::string path = Path(hive, key, name);
  const bool erased = texts_.erase(path) + numbers_.erase(path) > 0;
  // kFailed means the key has other values but not this one. Deleting a key's last value makes the
  // key itself vanish.
  return erased ? DeleteOutcome::kDeleted : DeleteOutcome::kFailed;
}

namespace {

void ResetRecords() {
  ResetSessionFlags();
  ResetInstallationContext();
  g_LinksNeedRefresh = false;
}

void PutLittleEndian(std::string* out, uint32_t value, int bytes) {
  // Lowest byte first: 54 in 4 bytes gives 36 00 00 00 in hex. `bytes` must not exceed 4, the
  // width of the shifted value.
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string BitmapFile(int width, int height, uint32_t colour) {
  // Bitmap rows are padded to a multiple of 4 bytes: width 618 needs 1854, which becomes 1856.
  const int stride = (width * 3 + 3) & ~3;
  const uint32_t pixels = static_cast<uint32_t>(stride * height);
  std::string bmp = "BM";
  // The pixels start after 54 bytes of headers, 14 for the file and 40 for the info header.
  PutLittleEndian(&bmp, 54 + pixels, 4);
  PutLittleEndian(&bmp, 0, 4);
  PutLittleEndian(&bmp, 54, 4);
  PutLittleEndian(&bmp, 40, 4);  // BITMAPINFOHEADER
  PutLittleEndian(&bmp, static_cast<uint32_t>(width), 4);
  PutLittleEndian(&bmp, static_cast<uint32_t>(height), 4);
  PutLittleEndian(&bmp, 1, 2);
  PutLittleEndian(&bmp, 24, 2);
  PutLittleEndian(&bmp, 0, 4);
  PutLittleEndian(&bmp, pixels, 4);
  for (int i = 0; i < 4; ++i) PutLittleEndian(&bmp, 0, 4);
  std::string row;
  for (int x = 0; x < width; ++x) {
    row.push_back(static_cast<char>((colour >> 16) & 0xFF));  // blue
    row.push_back(static_cast<char>((colour >> 8) & 0xFF));
    row.push_back(static_cast<char>(colour & 0xFF));
  }
  row.resize(static_cast<size_t>(stride), '\0');
  // All rows are alike, so the bottom-up order that a positive height means makes no difference.
  for (int y = 0; y < height; ++y) bmp += row;
  return bmp;
}

void WindowLogicTest::SetUp() {
  ScratchFolderTest::SetUp();
  ResetRecords();
  // Set after the reset, which would otherwise undo it; the updater's key is built from the
  // game's, so that one comes first.
  g_install.GameRegistryKey = "SOFTWARE\\Corvane\\VXM 2\\Vexmoor";
  g_install.UpdaterSettingsKey = g_install.GameRegistryKey + "\\VXUpdate";
}

void WindowLogicTest::TearDown() {
  ResetRecords();
  ScratchFolderTest::TearDown();
}

void WindowLogicTest::PutSkin(const std::string& name, int width, int height, uint32_t colour) {
  Put("utils/vxupdateskins/" + name, BitmapFile(width, height, colour));
}

void WindowLogicTest::SetSetting(const std::string& name, const std::string& value) {
  // A failed ASSERT here leaves this helper, not the test that called it.
  ASSERT_TRUE(WriteRegistryText(g_install.UpdaterSettingsKey, name, value));
}

std::string WindowLogicTest::Setting(const std::string& name) {
  // Stays in place when the read fails without touching `value`, as MemoryRegistry::ReadText does.
  std::string value = "(missing)";
  ReadRegistryText(g_install.UpdaterSettingsKey, name, &value);
  return value;
}

}  // namespace vx::testing
