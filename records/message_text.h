// The message catalogue: the texts of every message id in the nine language
// blocks, built into the program. The translation of id n has id n +
// LanguageOffset.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

inline constexpr int kSocketsFailedMessage = 103;

// The text of id + LanguageOffset; empty when that id has no text.
std::string GetMessageText(int id);
// The text of the id itself (English).
std::string GetBaseMessageText(int id);
// The text of a message box, a prompt or the optional content offer:
// GetMessageText, or the English text where the language's block lacks the
// id, so that nothing asks the player with an empty box.
std::string GetBoxMessageText(int id);
// True when the catalogue holds a text for exactly this id.
bool HasMessage(int id);
// The caption of the Update (2003), Cancel (2002) or Close (2004) button: the
// built-in Japanese texts when LanguageOffset is 1400, else GetMessageText.
std::string GetButtonCaption(int id);

// The built-in Japanese captions, used when LanguageOffset is 1400.
inline constexpr char kJapaneseUpdate[] = "アップデート";
inline constexpr char kJapaneseCancel[] = "キャンセル";
inline constexpr char kJapaneseClose[] = "終了";

// Parses catalogue text into (id, text) pairs: one entry per line, `id "text"`,
// the text with the escapes \r \n \t \" \\; blank lines and lines starting
// with '#' are ignored. Returns false at the first malformed line or repeated
// id, with *bad_line set to its number (1-based).
bool ParseCatalogue(std::string_view data, std::vector<std::pair<int, std::string>>* entries,
                    int* bad_line);

}  // namespace vx
