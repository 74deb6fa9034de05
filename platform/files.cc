/*
 * Both helpers do their I/O through the Files() service; the owning pointer closes the file on
 * every return.
 */
#include "platform/files.h"

namespace vx::platform {

bool ReadWholeFile(std::string_view path, std::string* contents) {
  auto file = Files().Open(path, OpenMode::kRead);
  if (!file) return false;
  // A failed open leaves the caller's text untouched, but a later read error leaves a partial one.
  contents->clear();
  char buffer[16384];
  for (;;) {
    int64_t n = file->Read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    contents->append(buffer, static_cast<size_t>(n));
  }
}

bool WriteWholeFile(std::string_view path, std::string_view contents) {
  auto file = Files().Open(path, OpenMode::kWriteTruncate);
  return file && file->Write(contents.data(), contents.size());
}

}  // namespace vx::platform
