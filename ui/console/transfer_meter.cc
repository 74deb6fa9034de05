/*
 * Counts transfer bytes by standing between the updater and the installed HTTP and FTP services.
 * Making a TransferMeter puts its two clients in the service slots; each opens the real request or
 * session through the service it replaced and wraps the result. The wrappers report start, size,
 * bytes and end to the meter, and Snapshot copies these numbers out under the same mutex. Both
 * protocols share one record, so a new Begin replaces the numbers of the transfer before it.
 * Wrappers hold a plain pointer to the meter and must be gone before it is.
 */
#include "ui/console/transfer_meter.h"

#include <cstdio>
#include <memory>

#include "platform/system.h"

namespace vx::ui {
namespace {

// "a/b/file.zip" gives "file.zip"; a path without a slash is returned whole, and one that ends in
// a slash gives an empty name.
std::string_view LastComponent(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

class MeteredHttpRequest : public platform::HttpRequest {
 public:
  MeteredHttpRequest(std::unique_ptr<platform::HttpRequest> inner, TransferMeter* meter,
                     std::string_view path)
      : inner_(std::move(inner)), meter_(meter) {
    meter_->Begin(LastComponent(path));
  }
  // Ending in the destructor covers failed sends and broken reads too, with no call needed from
  // the code that transfers.
  ~MeteredHttpRequest() override { meter_->End(); }
  bool AddHeaders(std::string_view lines) override { return inner_->AddHeaders(lines); }
  bool Send(std::string* error) override {
    if (!inner_->Send(error)) return false;
    uint64_t length = 0;
    // Without a content length the total stays at the 0 that Begin set, and the send still
    // succeeds.
    if (inner_->QueryContentLength(&length)) meter_->SetTotal(length);
    return true;
  }
  bool QueryStatus(uint32_t* status) override { return inner_->QueryStatus(status); }
  bool QueryContentLength(uint64_t* length) override { return inner_->QueryContentLength(length); }
  int64_t Read(void* buffer, size_t size, std::string* error) override {
    int64_t n = inner_->Read(buffer, size, error);
    // Zero and negative results must not be added: -1 cast to uint64_t would be an enormous count.
    if (n > 0) meter_->Add(static_cast<uint64_t>(n));
    return n;
  }

 private:
  std::unique_ptr<platform::HttpRequest> inner_;
  TransferMeter* meter_;
};

class MeteredFtpSession : public platform::FtpSession {
 public:
  MeteredFtpSession(std::unique_ptr<platform::FtpSession> inner, TransferMeter* meter)
      : inner_(std::move(inner)), meter_(meter) {}
  // A session that opened no file never called Begin, so it leaves the record alone.
  ~MeteredFtpSession() override {
    if (begun_) meter_->End();
  }
  bool Connect(std::string* error) override { return inner_->Connect(error); }
  platform::FtpLookup Find(std::string_view path, uint64_t* size, std::string* error) override {
    platform::FtpLookup found = inner_->Find(path, size, error);
    // Kept for OpenFile, which is given no size; without a successful Find before it the total is
    // 0.
    if (found == platform::FtpLookup::kFound) size_ = *size;
    return found;
  }
  bool OpenFile(std::string_view path, std::string* error) override {
    if (!inner_->OpenFile(path, error)) return false;
    if (!begun_) meter_->Begin(LastComponent(path));
    begun_ = true;
    meter_->SetTotal(size_);
    return true;
  }
  int64_t Read(void* buffer, size_t size, std::string* error) override {
    int64_t n = inner_->Read(buffer, size, error);
    if (n > 0 && begun_) meter_->Add(static_cast<uint64_t>(n));
    return n;
  }

 private:
  std::unique_ptr<platform::FtpSession> inner_;
  TransferMeter* meter_;
  uint64_t size_ = 0;
  bool begun_ = false;
};

}  // namespace

class TransferMeter::Http : public platform::HttpClient {
 public:
  explicit Http(TransferMeter* meter) : meter_(meter), installed_(platform::HttpSlot(), this) {}
  std::unique_ptr<platform::HttpRequest> OpenRequest(std::string_view agent, std::string_view host,
                                                     std::string_view path,
                                                     const platform::TransferLimits& limits,
                                                     std::string* error) override {
    auto request = installed_.previous().OpenRequest(agent, host, path, limits, error);
    // A failed open goes back as null, since a wrapper around null would crash on its first call.
    if (!request) return request;
    return std::make_unique<MeteredHttpRequest>(std::move(request), meter_, path);
  }

 private:
  TransferMeter* meter_;
  platform::ScopedService<platform::HttpClient> installed_;
};

class TransferMeter::Ftp : public platform::FtpClient {
 public:
  explicit Ftp(TransferMeter* meter) : meter_(meter), installed_(platform::FtpSlot(), this) {}
  std::unique_ptr<platform::FtpSession> OpenSession(
      std::string_view host, bool passive, const platform::TransferLimits& limits) override {
    auto session = installed_.previous().OpenSession(host, passive, limits);
    if (!session) return session;
    return std::make_unique<MeteredFtpSession>(std::move(session), meter_);
  }

 private:
  TransferMeter* meter_;
  platform::ScopedService<platform::FtpClient> installed_;
};

TransferMeter::TransferMeter()
    : http_(std::make_unique<Http>(this)), ftp_(std::make_unique<Ftp>(this)) {}

// Defaulted here because unique_ptr can delete Http and Ftp only where they are complete types.
TransferMeter::~TransferMeter() = default;

TransferSnapshot TransferMeter::Snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_;
}

void TransferMeter::Begin(std::string_view path) {
  uint64_t now = platform::Sys().MonotonicMillis();
  std::lock_guard<std::mutex> lock(mu_);
  current_ = TransferSnapshot{};
  current_.active = true;
  current_.name = std::string(path);
  started_ms_ = now;
}

void TransferMeter::SetTotal(uint64_t total) {
  std::lock_guard<std::mutex> lock(mu_);
  current_.total = total;
}

// The speed is the average since Begin, not that of the last read: 300000 bytes after 250 ms give
// 300000 * 1000 / 250 = 1200000 bytes per second. A clock reading not past the start counts as 0
// ms, which keeps the unsigned subtraction from wrapping.
void TransferMeter::Add(uint64_t bytes) {
  uint64_t now = platform::Sys().MonotonicMillis();
  std::lock_guard<std::mutex> lock(mu_);
  current_.bytes += bytes;
  uint64_t elapsed = now > started_ms_ ? now - started_ms_ : 0;
  // Under a tenth of a second says nothing about the speed yet.
  if (elapsed >= 100) current_.bytes_per_second = current_.bytes * 1000 / elapsed;
}

// Only the flag changes; name, bytes and speed stay readable until the next Begin.
void TransferMeter::End() {
  std::lock_guard<std::mutex> lock(mu_);
  current_.active = false;
}

// KB are cut to whole numbers, so 1023 bytes per second show as "0 KB/s", while 1572864 show as
// "1.5 MB/s".
std::string SpeedText(uint64_t bytes_per_second) {
  char text[32];
  if (bytes_per_second >= 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MB/s",
                  static_cast<double>(bytes_per_second) / (1024.0 * 1024.0));
  } else {
    std::snprintf(text, sizeof text, "%llu KB/s",
                  static_cast<unsigned long long>(bytes_per_second / 1024));
  }
  return text;
}

}  // namespace vx::ui
