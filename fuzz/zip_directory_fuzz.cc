// The zip directory reader and the checks on what it reads, over any bytes
// written as an archive file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "patching/extraction_check.h"
#include "platform/zip_directory.h"

namespace {

const std::string& ArchivePath() {
  static const std::string path = [] {
    // A memory file system where there is one: rewriting a file on ext4 makes
    // each run wait for the disk.
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return folder + "/vx_zip_directory_fuzz_" + std::to_string(getpid()) + ".zip";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ArchivePath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  std::vector<vx::platform::ZipEntry> entries;
  std::string error;
  bool read = vx::platform::ZipDirectory().Read(path, &entries, &error);
  std::remove(path.c_str());
  if (read) {
    std::string offending;
    vx::FindRefusedEntry(entries, &offending);
    for (const auto& entry : entries) vx::IsLinkEntry(entry);
  }
  return 0;
}
