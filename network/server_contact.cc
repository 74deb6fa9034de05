/*
 * Two process-wide counters that are only ever incremented; a caller takes a snapshot before its
 * requests and later compares it with the current counts, so nothing is reset between steps.
 */
#include "network/server_contact.h"

#include <atomic>

namespace vx {
namespace {

std::atomic<uint64_t> g_tried{0};
std::atomic<uint64_t> g_answered{0};

}  // namespace

void NoteServerTried() { ++g_tried; }
void NoteServerAnswered() { ++g_answered; }

ServerContacts CurrentServerContacts() { return {g_tried.load(), g_answered.load()}; }

bool NoServerAnsweredSince(const ServerContacts& before) {
  const ServerContacts now = CurrentServerContacts();
  return now.tried > before.tried && now.answered == before.answered;
}

}  // namespace vx
