// The registry layer: the updater's reads and writes of the machine-wide hive
// (and the autodial setting of the current user's). Each call opens and closes
// what it needs; every failure is a plain false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// Reads a text value of at most 259 characters. On failure "Version",
// "Language" and "Location" get their English "not found" text; other names
// leave `text` unchanged.
bool ReadRegistryText(std::string_view key, std::string_view name, std::string* text);
// Stores a text value of at most 255 characters, creating the key when missing.
bool WriteRegistryText(std::string_view key, std::string_view name, std::string_view text);
// Reads a 32-bit number; `number` is unchanged on failure.
bool ReadRegistryNumber(std::string_view key, std::string_view name, uint32_t* number);
bool WriteRegistryNumber(std::string_view key, std::string_view name, uint32_t number);
// True when the value was deleted or the key does not exist.
bool DeleteRegistryValue(std::string_view key, std::string_view name);
// The user's "EnableAutodial" setting; false when key or value is missing.
bool ReadAutodialSetting(bool* enabled);

}  // namespace vx
