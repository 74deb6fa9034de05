// Text that comes from outside (names from a patch, a catalogue or a server,
// paths, patch notes), made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace vx::ui {

// Line ends become "\n" ("\r\n" and a lone "\n" alike); a tab stays; every
// other control character — C0, DEL, and the C1 controls that a UTF-8 terminal
// takes from U+0080..U+009F (0xc2 0x80..0x9f) — is shown byte by byte as \xNN,
// as the patch engine shows them in its messages, so that no text
// can move the cursor, clear a line, recolour or retitle the terminal, or
// overwrite what was printed before it. Other UTF-8 text stays as it is.
std::string TerminalText(std::string_view text);

}  // namespace vx::ui
