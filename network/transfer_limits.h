// What every transfer runs under, text fetches and downloads alike: its read
// block, the stall limit of the settings and the session's abort flag.
#pragma once

#include <cstddef>
#include <string>

#include "platform/transfer.h"

namespace vx {

// Read block of every transfer.
inline constexpr size_t kTransferBlock = 4096;

// The stall limit from the settings (kStallSeconds), and the session's abort
// flag as the transfer's cancel flag.
platform::TransferLimits CurrentTransferLimits();

// A step that failed while the user cancelled is an abort, not an error of
// its own: then clears *error and returns true.
bool AbortedMeanwhile(std::string* error);

}  // namespace vx
