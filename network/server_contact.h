// Whether the patch servers could be reached at all. Every HTTP request, FTP
// session and version query notes that it tried a server and, once the
// server answered (a reply head, a login, a datagram), that it was reached;
// so a session whose steps failed can tell "off-line" from "failed after a
// server answered". Any thread.
#pragma once

#include <cstdint>

namespace vx {

struct ServerContacts {
  uint64_t tried = 0;
  uint64_t answered = 0;
};

void NoteServerTried();
void NoteServerAnswered();
ServerContacts CurrentServerContacts();

// Servers were tried since `before` was taken, and none of them answered.
bool NoServerAnsweredSince(const ServerContacts& before);

}  // namespace vx
