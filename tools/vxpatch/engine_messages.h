// What the engine's error numbers mean, in words for the person at vxpatch:
// the engine's own texts ("vxpatch: ept36 wrong contents: data/models.bin")
// name the number, the file and the detail, not what to make of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vxpatch {

// The sentence for an error number, empty for a number the engine never gives.
std::string_view ErrorSentence(uint32_t code);

// The number written directly behind "ept" in an engine text, as the updater
// reads it; nothing when there is none.
std::optional<uint32_t> ErrorNumberIn(std::string_view text);

}  // namespace vxpatch
