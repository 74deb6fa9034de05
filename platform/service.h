// How a platform service is reached: one process-wide instance per service
// interface, supplied by the platform implementation that the program links.
//
// Each service header declares `Interface& Name()` (never null) and
// `Interface* ReplaceName(Interface*)`, which installs another instance (a
// test fake) and returns the one it replaced; passing nullptr restores the
// platform's own instance. Replacing is meant for tests and for front ends at
// start-up, not for use while other threads are calling the service.
#pragma once

#include <atomic>

namespace vx::platform {

// Storage behind the two accessors; used by the implementation files only.
template <class Interface>
class ServiceSlot {
 public:
  explicit ServiceSlot(Interface* builtin) : builtin_(builtin), current_(builtin) {}
  Interface& Get() const { return *current_.load(std::memory_order_acquire); }
  Interface* Replace(Interface* replacement) {
    return current_.exchange(replacement ? replacement : builtin_, std::memory_order_acq_rel);
  }

 private:
  Interface* const builtin_;
  std::atomic<Interface*> current_;
};

}  // namespace vx::platform
