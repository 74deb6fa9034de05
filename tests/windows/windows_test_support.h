// Helpers of the Windows tests: the fixtures made on the Linux side at build
// time, the second test program, and waits for what another process writes.
#pragma once

#include <string>

namespace vx::testing {

// A fixture file made at build time (mscompress, zip), by name.
std::string FixturePath(const std::string& name);
// The second test program, beside this one.
std::string PeerProgram();
// Waits (a generous guard) for a file below the current folder to exist and
// hold something.
bool WaitForFile(const std::string& relative);
// A name no other test or run uses at the same time (for mutexes and registry keys).
std::string UniqueName(const std::string& tag);

}  // namespace vx::testing
