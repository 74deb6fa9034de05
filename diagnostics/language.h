// The game's language: read from the talk table, named, and selected (the
// message offset, the log view's character set and the window's font).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/message_text.h"

namespace vx {

// Reads the language number from bytes 8..11 of folder + "dialog.tlk".
bool ReadLanguageFromTalkTable(std::string_view folder, int* number);
// The name of a language number; unknown numbers leave `name` as it was.
void GetLanguageName(int number, std::string* name);
// The installed game's language name: a server install reads the number from
// folder + "dialog.tlk", a client from the game's "Language" registry value.
// `number` stands when neither gives one, and `name` when the number is unknown.
std::string InstalledLanguageName(std::string_view folder, int number, std::string name);
// The name of the game's "Language" registry value. Where the value cannot be
// read, `number` stands in for it, or, without one, the name is `name`; an
// unknown number leaves `name` too.
std::string RegistryLanguageName(std::optional<int> number, std::string name);
// Sets LanguageOffset, the log view's character set and the window's font.
void SelectLanguage(int number);

}  // namespace vx
