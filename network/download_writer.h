// Writing a download to its local file, with its MD5 computed meanwhile.
//
// The transfer hands over small blocks; they reach the file in 1 MiB pieces,
// and each piece is hashed on a helper thread while the next one arrives, so
// that the checksum costs no time of its own after the transfer.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/digest.h"
#include "platform/files.h"

namespace vx {

class DownloadWriter {
 public:
  // With `hash`, the MD5 of every byte written is computed.
  DownloadWriter(std::unique_ptr<platform::File> file, bool hash);
  ~DownloadWriter();
  DownloadWriter(const DownloadWriter&) = delete;
  DownloadWriter& operator=(const DownloadWriter&) = delete;

  // False once any write has failed.
  bool Write(const void* data, size_t size);
  // Writes what is left, closes the file and ends the hashing. False when a
  // write failed.
  bool Close();
  // The MD5 of the bytes written; meaningful after Close with `hash`.
  const platform::Md5Digest& digest() const { return digest_; }

 private:
  bool Flush();
  void Hash();  // the helper thread
  std::string TakeBuffer();

  std::unique_ptr<platform::File> file_;
  std::string pending_;
  bool failed_ = false;
  bool closed_ = false;

  bool hash_;
  std::unique_ptr<platform::Md5> md5_;
  platform::Md5Digest digest_{};
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> queued_;  // written, not yet hashed
  std::vector<std::string> spare_;  // hashed, ready for reuse
  bool finishing_ = false;
  std::thread hasher_;  // not started: hashing happens on the writing thread
};

}  // namespace vx
