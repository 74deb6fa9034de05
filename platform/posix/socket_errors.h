// Turning errno values of socket calls into Windows Sockets error numbers.
#pragma once

namespace vx::platform::posix {

// The Windows Sockets number for the errno of a failed datagram socket call.
// A refused port (ECONNREFUSED, which Linux reports for an ICMP port
// unreachable) becomes WSAECONNRESET, which is what Windows reports on a UDP
// socket. Values without a counterpart become 20000 + the errno, outside
// the Windows Sockets range, so that they are never mistaken for one.
int WsaErrorFromErrno(int error);

}  // namespace vx::platform::posix
