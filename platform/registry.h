// The registry: a hierarchical store of text and 32-bit number values.
//
// Two hives: the machine-wide one and the current user's. Key paths use '\\'
// between their parts ("SOFTWARE\\Corvane\\VXM 2\\Vexmoor"); key paths and
// value names are matched without regard to case and keep the case they were
// first written with. The empty value name is a key's default value.
//
// Every call is complete in itself (it opens and closes whatever it needs) and
// is safe to make from several threads and processes at once: a call waits for
// a store that another one holds, as long as the registry-wait setting says.
// Every failure is a plain false: a missing, locked (still held after that
// wait), read-only or damaged store never throws, never crashes and never
// loses the values already stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/service.h"

namespace vx::platform {

enum class Hive { kLocalMachine, kCurrentUser };

class Registry {
 public:
  virtual ~Registry() = default;

  // True when the key exists (it was created, or a value was written below it).
  virtual bool KeyExists(Hive hive, std::string_view key) = 0;
  // Reads a text value; false when the key or value is missing, the value is not
  // text, or its length exceeds max_chars.
  virtual bool ReadText(Hive hive, std::string_view key, std::string_view name, size_t max_chars,
                        std::string* text) = 0;
  // Stores a text value, creating the key and its parents when missing.
  virtual bool WriteText(Hive hive, std::string_view key, std::string_view name,
                         std::string_view text) = 0;
  // Reads a 32-bit number value; false when missing or not a number.
  virtual bool ReadNumber(Hive hive, std::string_view key, std::string_view name,
                          uint32_t* number) = 0;
  virtual bool WriteNumber(Hive hive, std::string_view key, std::string_view name,
                           uint32_t number) = 0;
  // Deletes one value. kKeyMissing when the key does not exist (nothing was
  // changed); kFailed when the value is missing or the store cannot be changed.
  enum class DeleteOutcome { kDeleted, kKeyMissing, kFailed };
  virtual DeleteOutcome DeleteValue(Hive hive, std::string_view key, std::string_view name) = 0;
};

Registry& Reg();
ServiceSlot<Registry>& RegSlot();

}  // namespace vx::platform
