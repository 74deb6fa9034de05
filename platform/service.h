// How a platform service is reached: one process-wide slot per service
// interface, defined beside the interfaces (platform/services.cc).
//
// Each service header declares `ServiceSlot<Interface>& NameSlot()` and the
// accessor `Interface& Name()`. The slots start empty: a program installs its
// platform's implementations at start (vx::posix::InstallServices) before any
// other thread runs, so the logic links no platform implementation. A test
// or a front end replaces one service for a while with a ScopedService, which
// restores exactly what it replaced.
//
// Reaching a service that nothing installed is a programming error: the
// process stops with the service's name. Replacing is not synchronised with
// calls in flight on other threads; do it while they are quiet.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace vx::platform {

template <class Interface>
class ServiceSlot {
 public:
  constexpr explicit ServiceSlot(const char* name, Interface* initial = nullptr)
      : name_(name), current_(initial) {}
  ServiceSlot(const ServiceSlot&) = delete;
  ServiceSlot& operator=(const ServiceSlot&) = delete;

  Interface& Get() const {
    Interface* current = current_.load(std::memory_order_acquire);
    if (!current) {
      std::fprintf(stderr, "vxupdate: no %s service is installed\n", name_);
      std::abort();
    }
    return *current;
  }
  // Installs `instance` (not owned; it must outlive its use) and returns the
  // one it replaced.
  Interface* Exchange(Interface* instance) {
    return current_.exchange(instance, std::memory_order_acq_rel);
  }

 private:
  const char* name_;
  std::atomic<Interface*> current_;
};

// Installs a replacement for the lifetime of this object, then puts back the
// instance it replaced. Wrappers that forward to the replaced instance reach
// it through previous().
template <class Interface>
class ScopedService {
 public:
  ScopedService(ServiceSlot<Interface>& slot, Interface* replacement)
      : slot_(slot), previous_(slot.Exchange(replacement)) {}
  ~ScopedService() { slot_.Exchange(previous_); }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

  Interface& previous() const { return *previous_; }

 private:
  ServiceSlot<Interface>& slot_;
  Interface* const previous_;
};

}  // namespace vx::platform
