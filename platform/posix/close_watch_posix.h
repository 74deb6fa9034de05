// SIGINT and SIGTERM as close requests (System::WatchCloseRequests).
#pragma once

#include <functional>
#include <memory>

#include "platform/system.h"

namespace vx::platform::posix {

// The handler only writes the signal's number into a pipe; a thread of the
// watch reads the pipe and calls `on_close` there, so that no work is ever
// done inside a signal handler. The pipe's ends are closed when the process
// is replaced (exec), and the old handlers come back when the watch goes.
std::unique_ptr<CloseWatch> WatchSignals(std::function<void()> on_close);

}  // namespace vx::platform::posix
