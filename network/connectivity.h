// Whether the user is on-line.
#pragma once

namespace vx {

// True when a connection to the Internet is believed to exist: the system
// reports one and the patch host answers a ping within the ping timeout, or
// the system reports none, autodial is off and the machine's own name
// resolves to an address outside 127.0.0.0/8. Logs its reasoning (debug-only)
// and, when it finds no connection, a red line for the user. Worker thread.
bool IsUserInternetConnected();

}  // namespace vx
