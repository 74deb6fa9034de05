// The few operating-system services of the toolkit that the standard library
// does not offer: for the patch server a bound UDP socket that can be woken
// from another thread, waiting for its signals and writing standard output
// without the C library's lock; for the release, the folder operations that
// put a server root in place in one step. The POSIX implementation is
// posix_services.cc; nothing else here but the HTTP server's binding includes
// a system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vx::publish {

// The receive buffer asked for (the kernel doubles it for its bookkeeping):
// room for about a hundred of the largest datagrams, so that the queries in
// a flood of them still find room while the receiver drains it.
inline constexpr int kDatagramBuffer = 4 * 1024 * 1024;

// A UDP socket bound to one IPv4 address and port. Receive is called by one
// thread; Wake may be called from any other. Closed by its destructor.
class DatagramEndpoint {
 public:
  virtual ~DatagramEndpoint() = default;

  // The port it is bound to (the system's choice when 0 was asked for).
  virtual uint16_t port() const = 0;

  enum class Received { kDatagram, kWoken, kError };
  // Waits for a datagram or Wake. On kDatagram, `data` holds up to `capacity`
  // bytes, *size the datagram's full size (which may exceed what was kept)
  // and *from the sender as "a.b.c.d:port". On kError, *error says why.
  virtual Received Receive(char* data, size_t capacity, size_t* size, std::string* from,
                           std::string* error) = 0;
  // Sends one datagram to a sender as Receive named it. False when refused.
  virtual bool SendTo(std::string_view to, std::string_view data, std::string* error) = 0;
  // Makes the current or next Receive return kWoken.
  virtual void Wake() = 0;
};

// Binds a UDP socket to `address` (dotted IPv4) and `port` (0: any), with a
// receive buffer of kDatagramBuffer bytes where the system allows it. Null,
// with *error set, when the address is not IPv4 text or the bind fails.
std::unique_ptr<DatagramEndpoint> BindDatagramEndpoint(const std::string& address, uint16_t port,
                                                       std::string* error);

// Writes all of `text` to standard output with write(2), waiting as long as
// the output does; false when it is closed or fails. Never takes the C
// library's stdout lock, so a writer stuck in it cannot hold up an exit.
bool WriteStandardOutput(std::string_view text);

// Blocks SIGINT, SIGTERM and SIGHUP for the calling thread and every thread
// it starts afterwards, so that only WaitForServeSignal receives them (and
// SIGHUP, which `systemctl reload` sends, no longer ends the process). Call
// it first.
void BlockServeSignals();
// Waits until one of them arrives; returns its name ("SIGINT", "SIGTERM",
// "SIGHUP").
std::string WaitForServeSignal();

// --- folders ---------------------------------------------------------------------

enum class Exchanged { kDone, kUnsupported, kFailed };
// Exchanges two existing paths in one step: each name then leads to what the
// other led to. kUnsupported (nothing changed) when the file system or the
// kernel cannot; kFailed, with *error set, for any other refusal.
Exchanged ExchangePaths(const std::string& a, const std::string& b, std::string* error);

// Syncs a folder's entries to disk, so that files made or renamed in it last.
// False, with *error set, when it cannot be opened or synced.
bool SyncFolder(const std::string& path, std::string* error);

// The contents of `path` when it is itself a regular file (a symbolic link is
// not followed) of at most `limit` bytes; false for anything else.
bool ReadPlainFile(const std::string& path, size_t limit, std::string* contents);

// An exclusive advisory lock on a folder, released when destroyed or when the
// process ends however it ends.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};
// Takes the lock on `path`, calling `waiting` first when another process
// holds it and then waiting for it. Null, with *error set, when the folder
// cannot be locked at all (some network file systems).
std::unique_ptr<FolderLock> LockFolder(const std::string& path,
                                       const std::function<void()>& waiting, std::string* error);

}  // namespace vx::publish
