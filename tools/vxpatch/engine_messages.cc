/*
 * Turns the patch engine's error numbers into sentences for the user, and finds such a number in a
 * piece of text. ErrorNumberIn yields the same type that ErrorSentence takes, so a number found in
 * text can be looked up directly. Neither function keeps any state.
 */
#include "tools/vxpatch/engine_messages.h"

#include "vxpatch/errors.h"

namespace vxpatch {

// The sentences are string literals, so the returned view stays valid for the whole run. They have
// no final full stop or line end.
std::string_view ErrorSentence(uint32_t code) {
  switch (code) {
    case kBadCommand:
      return "the engine was given a command it does not understand";
    case kOutOfMemory:
      return "the engine ran out of memory";
    case kNoTargetFolder:
      return "the folder to patch does not exist";
    case kNoPatchFile:
      return "the patch file does not exist";
    case kPatchUnreadable:
      return "the patch file cannot be opened or read";
    case kIncompatibleFormat:
      return "the patch file is of a format this engine cannot read (made by a newer builder?)";
    case kInvalidPatch:
      return "this is not a patch file of this engine, or it is damaged (cut short or altered): "
             "build or download it again";
    case kOldFileMissing:
      return "a file that the patch changes or deletes is missing: the folder is most likely "
             "not at the version the patch starts from";
    case kNewFileExists:
      return "a file or folder that the patch adds is there already: the folder may be patched "
             "already (-u passes over files already in their new state)";
    case kOldFileOpen:
      return "a file of the folder cannot be opened (its permissions, or it is not a plain file)";
    case kNewFileCreate:
      return "a new file or folder cannot be created (permissions, or no space left)";
    case kWriteFailure:
      return "writing failed: the disk may be full, or the file locked";
    case kReadFailure:
      return "reading a file failed (a disk error, or the file went away)";
    case kRenameFailure:
      return "a new file could not be put in its place, or an old one removed";
    case kVerifyFailed:
      return "a new file did not verify after it was written";
    case kDiskSpace:
      return "there is not enough free disk space to apply the patch";
    case kTempFile:
      return "the engine's journal or lock file cannot be created in the folder";
    case kWrongContents:
      return "a file does not hold what the patch was built from: the folder is most likely "
             "not at the version the patch starts from (patched already, or changed since)";
    default:
      // An unknown code gives an empty view, so a caller has to test for that before printing.
      return {};
  }
}

// Looks at the first "ept" only and reads the decimal digits right after it: "ept0012: x" gives
// 12.
std::optional<uint32_t> ErrorNumberIn(std::string_view text) {
  const size_t at = text.find("ept");
  if (at == std::string_view::npos) return std::nullopt;
  uint32_t n = 0;
  size_t i = at + 3;
  // Stops after six digits, so the value is at most 999999 and cannot overflow; "ept1234567" gives
  // 123456.
  for (; i < text.size() && i < at + 3 + 6 && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  // Tells "no digits" apart from a real zero: "ept" alone gives nothing, "ept0" gives 0.
  if (i == at + 3) return std::nullopt;
  return n;
}

}  // namespace vxpatch
