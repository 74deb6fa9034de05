#include "tests/support/forwarding_system.h"

namespace vx::testing {
namespace {

platform::System& BuiltinSystem() {
  platform::System* previous = platform::ReplaceSys(nullptr);
  platform::System& builtin = platform::Sys();
  platform::ReplaceSys(previous);
  return builtin;
}

}  // namespace

ForwardingSystem::ForwardingSystem() : real_(BuiltinSystem()) {}

}  // namespace vx::testing
