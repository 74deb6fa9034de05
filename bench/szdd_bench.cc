// Expands a compressed (SZDD) file into another through the updater's
// expansion, as UncompressFile does, without deleting the source.
// Usage: szdd_bench SOURCE DESTINATION   (prints the bytes written)
#include <cstdio>

#include "platform/files.h"
#include "platform/lz.h"
#include "platform/posix/services_posix.h"

int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  if (argc != 3) {
    std::fprintf(stderr, "usage: szdd_bench SOURCE DESTINATION\n");
    return 2;
  }
  auto& files = vx::platform::Files();
  auto in = files.Open(argv[1], vx::platform::OpenMode::kRead);
  auto out = files.Open(argv[2], vx::platform::OpenMode::kWriteTruncate);
  if (!in || !out) {
    std::fprintf(stderr, "szdd_bench: cannot open the files\n");
    return 1;
  }
  int32_t result = vx::platform::Lz().Copy(*in, *out);
  std::printf("%d\n", result);
  return result < 0 ? 1 : 0;
}
