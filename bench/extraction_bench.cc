// Extracts an archive into a folder through the updater's UnzipArchive, with
// the optional-content vector: checks, staging folder, move into place.
// Usage: extraction_bench ARCHIVE FOLDER   (prints the code and the members listed)
#include <cstdio>

#include "patching/extraction.h"
#include "platform/posix/services_posix.h"

int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  if (argc != 3) {
    std::fprintf(stderr, "usage: extraction_bench ARCHIVE FOLDER\n");
    return 2;
  }
  int code = vx::UnzipArchive(vx::OptionalContentUnzipVector(argv[1], argv[2]));
  std::printf("%d %zu\n", code, vx::g_ExtractedFiles.size());
  return code == 0 ? 0 : 1;
}
