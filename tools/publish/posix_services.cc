/*
 * Implements the socket, signal and folder services of os_services.h with POSIX calls and a few
 * Linux ones such as recvmmsg and renameat2. BindDatagramEndpoint makes a socket and a
 * non-blocking pipe and hands both to a PosixEndpoint, whose Receive polls the two together so
 * that a byte from Wake ends the wait. BlockServeSignals and WaitForServeSignal share one signal
 * set, and the blocking has to come first. Descriptors are held in UniqueFd, so an early return
 * closes what was opened.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "tools/publish/os_services.h"

namespace vx::publish {

using platform::posix::OpenPipe;
using platform::posix::UniqueFd;
namespace {

std::string ErrnoText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Splits at the last colon, and what precedes it must be dotted IPv4: "::1:80" gives the host
// "::1" and is refused. *address is overwritten before the checks, so it is usable only when true
// is returned.
bool ParseAddressText(std::string_view text, sockaddr_in* address) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string host(text.substr(0, colon));
  std::string port(text.substr(colon + 1));
  *address = sockaddr_in{};
  address->sin_family = AF_INET;
  if (inet_pton(AF_INET, host.c_str(), &address->sin_addr) != 1) return false;
  char* end = nullptr;
  unsigned long number = std::strtoul(port.c_str(), &end, 10);
  // The port must be consumed to its end: "80x" stops at the x and fails, "70000" is out of range,
  // while "0" passes, which binding to a port of the system's choice needs.
  if (port.empty() || *end != '\0' || number > 65535) return false;
  address->sin_port = htons(static_cast<uint16_t>(number));
  return true;
}

// Hands out datagrams one per Receive call from a batch kept in the object. That state has no
// lock, so Receive belongs to one thread; Wake touches only the pipe.
class PosixEndpoint : public DatagramEndpoint {
 public:
  PosixEndpoint(UniqueFd fd, UniqueFd wake_read, UniqueFd wake_write, uint16_t port)
      : fd_(std::move(fd)),
        wake_read_(std::move(wake_read)),
        wake_write_(std::move(wake_write)),
        port_(port) {}

  uint16_t port() const override { return port_; }

  // Datagrams are taken from the socket a batch at a time, without waiting
  // while any are there: during a flood the receiver must drain faster than
  // the senders fill, or the queries among them find no room.
  Received Receive(char* data, size_t capacity, size_t* size, std::string* from,
                   std::string* error) override {
    // Only an exhausted batch leads to a system call: after 64 datagrams arrive at once, the next
    // 63 calls skip this loop and copy from the buffers.
    while (next_ == received_) {
      // The buffer is resized only while no datagram is pending, because the slices point into it.
      // The capacity must stay the same while a batch is handed out, as the copy below relies on
      // the earlier layout.
      if (buffers_.size() != kBatch * capacity) buffers_.assign(kBatch * capacity, '\0');
      for (size_t i = 0; i < kBatch; ++i) {
        slices_[i] = {buffers_.data() + i * capacity, capacity};
        messages_[i] = {};
        messages_[i].msg_hdr.msg_name = &senders_[i];
        messages_[i].msg_hdr.msg_namelen = sizeof senders_[i];
        messages_[i].msg_hdr.msg_iov = &slices_[i];
        messages_[i].msg_hdr.msg_iovlen = 1;
      }
      // MSG_TRUNC: each datagram's real size, so that oversized ones are told apart.
      int n = recvmmsg(fd_.get(), messages_, kBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
      if (n > 0) {
        next_ = 0;
        received_ = static_cast<size_t>(n);
        break;
      }
      // An earlier reply's port-unreachable answer, or a signal: not ours to stop on.
      if (errno == EINTR || errno == ECONNREFUSED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        *error = ErrnoText("recvmmsg", errno);
        return Received::kError;
      }
      // Reached only when the socket had nothing to read, so the wait has no timeout. An
      // interrupted poll leaves revents at 0, and the loop tries the socket again.
      pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) {
        *error = ErrnoText("poll", errno);
        return Received::kError;
      }
      // This class does not read the wake byte back, so later calls that find the socket empty
      // return kWoken again.
      if (fds[1].revents) return Received::kWoken;
    }
    const size_t i = next_++;
    *size = messages_[i].msg_len;
    // With a capacity of 2048, a datagram of 3000 bytes reports 3000 but copies 2048; the caller
    // recognises truncation by that difference.
    std::memcpy(data, slices_[i].iov_base, std::min<size_t>(*size, capacity));
    *from = AddressText(senders_[i]);
    return Received::kDatagram;
  }

  bool SendTo(std::string_view to, std::string_view data, std::string* error) override {
    sockaddr_in address{};
    if (!ParseAddressText(to, &address)) {
      *error = "not an address: " + std::string(to);
      return false;
    }
    ssize_t n = sendto(fd_.get(), data.data(), data.size(), 0,
                       reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (n < 0 || static_cast<size_t>(n) != data.size()) {
      *error = ErrnoText("sendto", n < 0 ? errno : EMSGSIZE);
      return false;
    }
    return true;
  }

  void Wake() override {
    char byte = 1;
    // On a full pipe the non-blocking write fails at once, and the bytes already there wake the
    // receiver just the same.
    ssize_t ignored = write(wake_write_.get(), &byte, 1);
    (void)ignored;
  }

 private:
  static constexpr size_t kBatch = 64;

  UniqueFd fd_, wake_read_, wake_write_;
  uint16_t port_;
  // The batch last received, and the next of it to hand out.
  std::vector<char> buffers_;
  iovec slices_[kBatch] = {};
  sockaddr_in senders_[kBatch] = {};
  mmsghdr messages_[kBatch] = {};
  size_t next_ = 0, received_ = 0;
};

}  // namespace

std::unique_ptr<DatagramEndpoint> BindDatagramEndpoint(const std::string& address, uint16_t port,
                                                       std::string* error) {
  sockaddr_in bind_to{};
  if (!ParseAddressText(address + ":" + std::to_string(port), &bind_to)) {
    *error = "not an IPv4 address: " + address;
    return nullptr;
  }
  UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    *error = ErrnoText("socket", errno);
    return nullptr;
  }
  // SO_RCVBUFFORCE passes the system's cap (net.core.rmem_max) for a
  // privileged process; SO_RCVBUF is capped by it otherwise.
  int buffer = kDatagramBuffer;
  if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  socklen_t length = sizeof bind_to;
  // getsockname overwrites bind_to, turning a requested port 0 into the one the system chose,
  // which port() then reports.
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bind_to), &length) != 0) {
    *error = ErrnoText(("UDP " + address + ":" + std::to_string(port)).c_str(), errno);
    return nullptr;
  }
  UniqueFd wake_read, wake_write;
  if (!OpenPipe(&wake_read, &wake_write, O_CLOEXEC | O_NONBLOCK)) {
    *error = ErrnoText("pipe", errno);
    return nullptr;
  }
  return std::make_unique<PosixEndpoint>(std::move(fd), std::move(wake_read), std::move(wake_write),
                                         ntohs(bind_to.sin_port));
}

bool WriteStandardOutput(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

namespace {

// One set serves blocking and waiting: sigwait needs its signals blocked beforehand, and one
// missing from the mask would take its default action instead.
sigset_t ServeSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void BlockServeSignals() {
  const sigset_t set = ServeSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string WaitForServeSignal() {
  const sigset_t set = ServeSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

Exchanged ExchangePaths(const std::string& a, const std::string& b, std::string* error) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
    return Exchanged::kDone;
  }
  // Saved before the message is built, since string work may change errno and the result below
  // depends on it. *error is filled for kUnsupported too.
  int error_number = errno;
  *error = ErrnoText("exchanging " + a + " and " + b, error_number);
  // EINVAL: the file system has no exchange; ENOSYS: the kernel has no renameat2.
  return error_number == EINVAL || error_number == ENOSYS ? Exchanged::kUnsupported
                                                          : Exchanged::kFailed;
}

bool SyncFolder(const std::string& path, std::string* error) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    *error = ErrnoText(path, errno);
    return false;
  }
  bool synced = fsync(fd.get()) == 0;
  if (!synced) *error = ErrnoText(path + ": sync", errno);
  return synced;
}

bool ReadPlainFile(const std::string& path, size_t limit, std::string* contents) {
  // O_NONBLOCK: a FIFO in its place must not hang the caller.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat facts {};
  // The opened descriptor is examined, not the path, so the file that is checked is the one that
  // is read.
  bool ok = fstat(fd.get(), &facts) == 0 && S_ISREG(facts.st_mode) &&
            static_cast<uint64_t>(facts.st_size) <= limit;
  if (ok) {
    // The extra byte reveals a file that grew after fstat: with a limit of 10 the buffer is 11,
    // and a read reaching 11 fails. After a failure *contents may hold partial data.
    contents->resize(limit + 1);
    size_t got = 0;
    for (;;) {
      ssize_t n = read(fd.get(), contents->data() + got, contents->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      got += static_cast<size_t>(n);
      if (got > limit) {
        ok = false;
        break;
      }
    }
    contents->resize(got);
  }
  return ok;
}

namespace {

class PosixFolderLock : public FolderLock {
 public:
  // Closing the descriptor releases the lock.
  explicit PosixFolderLock(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

}  // namespace

std::unique_ptr<FolderLock> LockFolder(const std::string& path,
                                       const std::function<void()>& waiting, std::string* error) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    *error = ErrnoText(path, errno);
    return nullptr;
  }
  // Tried without blocking first, so that `waiting` is called only when the lock is held
  // elsewhere. The lock lives with this descriptor, which must therefore move into the returned
  // object; closing it here would unlock the folder.
  int result = flock(fd.get(), LOCK_EX | LOCK_NB);
  if (result != 0 && errno == EWOULDBLOCK) {
    if (waiting) waiting();
    while ((result = flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
  }
  if (result != 0) {
    *error = ErrnoText(path + ": lock", errno);
    return nullptr;
  }
  return std::make_unique<PosixFolderLock>(std::move(fd));
}

}  // namespace vx::publish
