// Programs that the updater writes: a file expanded or copied into place as a
// program (the stub, a new updater) must be startable. Windows starts any
// ".exe"; on POSIX the file needs its run bits.
//
// Return conventions: true on success. Nothing here throws; any thread.
#pragma once

#include <string_view>

#include "platform/service.h"

namespace vx::platform {

class RunnableFiles {
 public:
  virtual ~RunnableFiles() = default;
  // Lets the file be started by whoever may read it (game notation path).
  virtual bool MakeRunnable(std::string_view path) = 0;
};

RunnableFiles& Runnable();
ServiceSlot<RunnableFiles>& RunnableSlot();

}  // namespace vx::platform
