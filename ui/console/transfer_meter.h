// What the HTTP and FTP transfers move, for the console's progress line: the
// current file's name, its size, the bytes so far and the speed.
//
// The meter wraps the HTTP and FTP services installed when it is made (a
// ScopedService each) and passes every call on to them unchanged; it only
// counts. Transfers run on the worker; Snapshot may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ftp_client.h"
#include "platform/http_client.h"

namespace vx::ui {

struct TransferSnapshot {
  bool active = false;  // a transfer is under way
  std::string name;     // the remote file's name
  uint64_t bytes = 0;
  uint64_t total = 0;  // 0 when the server did not say
  uint64_t bytes_per_second = 0;
};

class TransferMeter {
 public:
  TransferMeter();
  ~TransferMeter();
  TransferMeter(const TransferMeter&) = delete;
  TransferMeter& operator=(const TransferMeter&) = delete;

  TransferSnapshot Snapshot() const;

  // Called by the wrapped transfers.
  void Begin(std::string_view path);
  void SetTotal(uint64_t total);
  void Add(uint64_t bytes);
  void End();

 private:
  class Http;
  class Ftp;
  mutable std::mutex mu_;
  TransferSnapshot current_;
  uint64_t started_ms_ = 0;
  // Installed in this order, so removed in the other.
  std::unique_ptr<Http> http_;
  std::unique_ptr<Ftp> ftp_;
};

// "812 KB/s", "3.4 MB/s".
std::string SpeedText(uint64_t bytes_per_second);

}  // namespace vx::ui
