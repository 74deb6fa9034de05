/*
 * Hands key and value names to the platform registry and reduces the outcome to true or false. The
 * calls work on the machine-wide hive, except the autodial setting, which is read from the current
 * user's.
 */
#include "records/registry_layer.h"

#include "platform/registry.h"
#include "platform/text.h"
#include "records/installation_context.h"
#include "records/message_text.h"

namespace vx {
namespace {

using platform::Hive;
using platform::Reg;

constexpr size_t kMaxReadChars = 259;
constexpr size_t kMaxWriteChars = 255;

}  // namespace

bool ReadRegistryText(std::string_view key, std::string_view name, std::string* text) {
  if (Reg().ReadText(Hive::kLocalMachine, key, name, kMaxReadChars, text)) return true;
  // The result stays false even when a message is put in, so a caller has to test it before taking
  // the text for a stored value.
  if (EqualsNoCase(name, "Version")) {
    *text = GetBaseMessageText(2076);
  } else if (EqualsNoCase(name, "Language")) {
    *text = GetBaseMessageText(2077);
  } else if (EqualsNoCase(name, "Location")) {
    *text = GetBaseMessageText(2078);
  }
  return false;
}

bool WriteRegistryText(std::string_view key, std::string_view name, std::string_view text) {
  // 255 characters pass and 256 fail. The test comes before the registry is touched, so an
  // existing value survives a refusal.
  if (text.size() > kMaxWriteChars) return false;
  return Reg().WriteText(Hive::kLocalMachine, key, name, text);
}

bool ReadRegistryNumber(std::string_view key, std::string_view name, uint32_t* number) {
  return Reg().ReadNumber(Hive::kLocalMachine, key, name, number);
}

bool WriteRegistryNumber(std::string_view key, std::string_view name, uint32_t number) {
  return Reg().WriteNumber(Hive::kLocalMachine, key, name, number);
}

bool DeleteRegistryValue(std::string_view key, std::string_view name) {
  return Reg().DeleteValue(Hive::kLocalMachine, key, name) !=
         platform::Registry::DeleteOutcome::kFailed;
}

bool ReadAutodialSetting(bool* enabled) {
  uint32_t value = 0;
  // On failure *enabled keeps its old value; on success any non-zero number, such as 2, means on.
  if (!Reg().ReadNumber(Hive::kCurrentUser, kAutodialKey, "EnableAutodial", &value)) return false;
  *enabled = value != 0;
  return true;
}

}  // namespace vx
