// Running one body over many indexes on several threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace vxpatch {

// Runs body(0..count-1) on up to `threads` threads, the calling one among them;
// returns when all are done. The body must not throw.
template <class Body>
void ParallelFor(size_t count, unsigned threads, const Body& body) {
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) body(i);
  };
  std::vector<std::thread> pool;
  const size_t extra = std::min<size_t>(threads ? threads - 1 : 0, count ? count - 1 : 0);
  for (size_t i = 0; i < extra; ++i) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
}

}  // namespace vxpatch
