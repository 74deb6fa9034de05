/*
 * Keeps a private set of variables, seeded from the wrapped system and then read and changed under
 * a mutex.
 */
#include "tests/support/forwarding_system.h"

namespace vx::testing {

EnvironmentSystem::EnvironmentSystem() {
  for (const char* name : {"PATH", "TZ"}) {
    std::string value;
    // A variable the wrapped system lacks stays unset here, rather than becoming empty.
    if (real_.GetEnv(name, &value)) variables_.emplace(name, value);
  }
}

void EnvironmentSystem::SetEnv(std::string_view name, std::string_view value) {
  std::lock_guard<std::mutex> lock(mu_);
  variables_.insert_or_assign(std::string(name), std::string(value));
}

void EnvironmentSystem::UnsetEnv(std::string_view name) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = variables_.find(name); it != variables_.end()) variables_.erase(it);
}

bool EnvironmentSystem::GetEnv(std::string_view name, std::string* value) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = variables_.find(name);
  // No fallback to the wrapped system: an unknown name fails and leaves the output untouched.
  if (it == variables_.end()) return false;
  *value = it->second;
  return true;
}

}  // namespace vx::testing
