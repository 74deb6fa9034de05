// Applying a patch to a folder: all or nothing, resumable with -u, recovering an
// interrupted apply first. The entry point of "Patchw32.dll" and `vxpatch apply`
// both come here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vxpatch/disk.h"
#include "vxpatch_engine.h"

namespace vxpatch {

// Callback ids, as vxpatch_engine.h describes them.
enum Message : uint32_t {
  kMsgPhase = VXPATCH_CB_PHASE,
  kMsgCheck = VXPATCH_CB_CHECK,
  kMsgError = VXPATCH_CB_ERROR,
  kMsgCommit = VXPATCH_CB_COMMIT,
  kMsgProgress = VXPATCH_CB_PROGRESS,
  kMsgFileCount = VXPATCH_CB_FILE_COUNT,
  kMsgFileStart = VXPATCH_CB_FILE_START,
  kMsgFileDone = VXPATCH_CB_FILE_DONE,
};
constexpr uint32_t kProgressMax = VXPATCH_PROGRESS_MAX;

// Receives every callback; returns false to stop the apply.
using Listener = std::function<bool(uint32_t id, void* param)>;

struct ApplyOptions {
  bool skip_new = false;  // -u: files already in their new state are left alone
  Disk* disk = nullptr;   // SystemDisk() when null
};

// Applies the patch file `patch` to the folder `target` (the system's paths, UTF-8 on
// Windows). Returns 0, kResultBusy, kResultStopped or an error number, as the entry
// point does; with an empty listener errors are only returned.
uint32_t ApplyPatch(const std::string& target, const std::string& patch,
                    const ApplyOptions& options, const Listener& listener);

// The entry point's work: parses the command text, resolves its two names from game
// notation and applies.
uint32_t RunCommand(std::string_view command, const Listener& listener, Disk* disk = nullptr);

}  // namespace vxpatch
