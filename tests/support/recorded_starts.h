// A System whose program starts are recorded, never carried out: an in-place
// start then fails, as a failed exec would. Installed for its lifetime.
#pragma once

#include <vector>

#include "tests/support/forwarding_system.h"

namespace vx::testing {

class RecordedStarts : public ForwardingSystem {
 public:
  bool StartProcess(const platform::ProcessStart& start) override {
    starts.push_back(start);
    return false;
  }
  std::vector<platform::ProcessStart> starts;
};

}  // namespace vx::testing
