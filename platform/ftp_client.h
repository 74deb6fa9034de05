// The FTP client: anonymous, binary downloads.
//
// One FtpSession object per download; it owns its control and data
// connections and closes them in its destructor. On POSIX the address that a
// server names in a passive-mode reply is never used: data connections go to
// the control connection's host. WinINet, on Windows, offers no such choice
// and connects where the reply says.
//
// Return conventions as in http_client.h: bool results are true on success,
// failures carry the client library's message (at most kMaxTransferErrorChars
// characters) in *error. Nothing here throws; one session by one thread at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/service.h"
#include "platform/transfer.h"

namespace vx::platform {

enum class FtpLookup { kFound, kNotFound, kFailed };

class FtpSession {
 public:
  virtual ~FtpSession() = default;
  // Connects and logs in anonymously.
  virtual bool Connect(std::string* error) = 0;
  // Looks a remote path up (absolute, "/" first). kFound sets *size, which is 0
  // when the server does not tell it; kFailed sets *error.
  virtual FtpLookup Find(std::string_view path, uint64_t* size, std::string* error) = 0;
  // Starts the binary transfer of a remote path.
  virtual bool OpenFile(std::string_view path, std::string* error) = 0;
  // Reads file bytes, with the conventions of HttpRequest::Read.
  virtual int64_t Read(void* buffer, size_t size, std::string* error) = 0;
};

class FtpClient {
 public:
  virtual ~FtpClient() = default;
  // A session with `host`, which may carry ":port" (default 21). With
  // `passive` the client opens the data connections (passive mode); otherwise
  // the server connects back to it (active mode).
  virtual std::unique_ptr<FtpSession> OpenSession(std::string_view host, bool passive,
                                                  const TransferLimits& limits) = 0;
};

FtpClient& Ftp();
ServiceSlot<FtpClient>& FtpSlot();

}  // namespace vx::platform
