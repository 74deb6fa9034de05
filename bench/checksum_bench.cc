// Times GetFileChecksum over one file: `checksum_bench FILE [ROUNDS]`.
// Prints the digest and the best throughput in MB/s of the rounds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "patching/checksums.h"
#include "platform/files.h"
#include "platform/posix/services_posix.h"

int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
    return 2;
  }
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  int64_t size = vx::platform::Files().FileSize(argv[1]);
  double best = 1e30;
  std::string digest;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!vx::GetFileChecksum(argv[1], &digest)) {
      std::fprintf(stderr, "%s\n", digest.c_str());
      return 1;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  std::printf("%s %.3f s %.1f MB/s\n", digest.c_str(), best, size / best / 1e6);
  return 0;
}
