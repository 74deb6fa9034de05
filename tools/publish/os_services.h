// The few operating-system services of the patch server that neither the
// standard library nor cpp-httplib offers: a bound UDP socket that can be
// woken from another thread, and waiting for a stop signal. The POSIX
// implementation is posix_services.cc; nothing else here includes a system
// header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vx::publish {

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

// Binds a UDP socket to `address` (dotted IPv4) and `port` (0: any). Null,
// with *error set, when the address is not IPv4 text or the bind fails.
std::unique_ptr<DatagramEndpoint> BindDatagramEndpoint(const std::string& address, uint16_t port,
                                                       std::string* error);

// Blocks SIGINT and SIGTERM for the calling thread and every thread it starts
// afterwards, so that only WaitForStopSignal receives them. Call it first.
void BlockStopSignals();
// Waits until SIGINT or SIGTERM arrives; returns the signal's name.
std::string WaitForStopSignal();

}  // namespace vx::publish
