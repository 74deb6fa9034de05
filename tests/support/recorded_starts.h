// A System whose program starts are recorded, never carried out: an in-place
// start then fails, as a failed exec would, unless `outcome` says otherwise
// (true: as if the program had been started). Installed for its lifetime.
#pragma once

#include <functional>
#include <vector>

#include "tests/support/forwarding_system.h"

namespace vx::testing {

class RecordedStarts : public ForwardingSystem {
 public:
  bool StartProcess(const platform::ProcessStart& start) override {
    starts.push_back(start);
    return outcome && outcome(start);
  }
  std::vector<platform::ProcessStart> starts;
  std::function<bool(const platform::ProcessStart&)> outcome;
};

}  // namespace vx::testing
