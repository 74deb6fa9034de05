// What every transfer runs under, text fetches and downloads alike: its read
// block, the slow-retrieval rule of the settings and the session's abort flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/transfer.h"

namespace vx {

// Read block of every transfer.
inline constexpr size_t kTransferBlock = 4096;

// The slow-retrieval window and rate from the settings (kStallSeconds,
// kMinTransferRate), the session's abort flag as the transfer's cancel flag,
// and the size the caller knows the body has (0: none).
platform::TransferLimits CurrentTransferLimits(uint64_t expected_size = 0);

// A step that failed while the user cancelled is an abort, not an error of
// its own: then clears *error and returns true.
bool AbortedMeanwhile(std::string* error);

}  // namespace vx
