// Error numbers of the engine and the status that carries them between its parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vxpatch_engine.h"

namespace vxpatch {

// The numbers the updater's bridge maps to its messages; 0 is success.
enum Error : uint32_t {
  kOk = 0,
  kBadCommand = 1,
  kOutOfMemory = 2,
  kNoTargetFolder = 4,
  kNoPatchFile = 6,
  kPatchUnreadable = 7,
  kIncompatibleFormat = 8,
  kInvalidPatch = 9,
  kOldFileMissing = 15,
  kNewFileExists = 16,
  kOldFileOpen = 17,
  kNewFileCreate = 18,
  kWriteFailure = 19,
  kReadFailure = 20,
  kRenameFailure = 22,
  kVerifyFailed = 25,
  kDiskSpace = 29,
  kTempFile = 33,
  kWrongContents = 36,
  kFileInUse = 38,
};

// The text of kFileInUse, the same wherever the engine finds the file held.
constexpr char kFileInUseText[] = "the file is in use by another program";

// Results of an apply beside 0 and the error numbers.
constexpr uint32_t kResultBusy = VXPATCH_RESULT_BUSY;
constexpr uint32_t kResultStopped = VXPATCH_RESULT_STOPPED;

// An error number with its text, "vxpatch: ept<n> <what>[: <path>]", in which the path
// and anything else from outside are Printable; ok() when kOk.
struct Status {
  Error code = kOk;
  std::string text;
  std::string path;  // the file the error concerns, as the patch names it; may be empty

  bool ok() const { return code == kOk; }
};

Status Fail(Error code, std::string_view what, std::string_view path = {});

// "<what>: <strerror(error)>", for texts that name an operating-system error.
std::string WithErrno(std::string_view what, int error);

// A status's text without its "vxpatch: ept<n> " head.
std::string_view Detail(const Status& status);

// `text` fit to be shown on a terminal or in a log: control characters (C0, DEL and,
// in UTF-8, C1) and bytes that are not UTF-8 are written as \xNN, so that a name can
// neither move the cursor nor hide what precedes it; other UTF-8 stays as it is. A
// printable text comes back unchanged, so applying it twice does no harm.
std::string Printable(std::string_view text);

}  // namespace vxpatch
