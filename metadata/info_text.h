// The information text of the patch server: the key=value lines of every
// information file and of every version-server reply.
//
// Lookups are substring searches over the whole text, so the first occurrence
// of a key wins wherever it stands, and only a line that ends with "\n" is
// read. Callers lower-case the text first (LowerInfoText); keys are given in
// lower case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The value of the line on which `key` first occurs: the part after the
// line's first "=" (the whole line from the key on when it has none), trimmed
// of white space. Empty when the key does not occur or its line has no "\n".
std::string ReadInfoValue(std::string_view text, std::string_view key);

// Appends the trimmed value of every line, in text order, that holds `key`
// and an "=" after it; a line without "=" is skipped. Searching goes on after
// each line's "\n" and stops at the first occurrence without one.
void ReadInfoValues(std::string_view text, std::string_view key, std::vector<std::string>* list);

// The text with ASCII letters lower-cased; other bytes are kept.
std::string LowerInfoText(std::string_view text);

// `text` without blanks, tabs, carriage returns, line feeds, vertical tabs and
// form feeds at either end.
std::string TrimInfoValue(std::string_view text);

// The longest version text that names files.
inline constexpr size_t kMaxVersionText = 64;

// True when `text` holds only decimal digits and dots and has at most
// kMaxVersionText characters (the empty text passes). Version texts from the
// server become parts of file names; anything else could lead out of the
// folders the updater writes.
bool IsSafeVersionText(std::string_view text);

// A red line saying that a version text from the server was refused; the
// text is shown cut to a readable length. Shown in every mode: a refusal
// ends the step that needed the text, and the player must see why.
void ReportRefusedVersionText(std::string_view text);

}  // namespace vx
