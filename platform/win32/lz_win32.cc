// LZ expansion with the system's LZ library (LZInit, LZCopy, LZClose) on
// the handles of the two open files. The library closes what LZInit gave
// it, and for a file that is not compressed LZInit gives back the handle it
// was handed: so it is handed a duplicate, and our File keeps its own.
//
// LZCopy decodes until the compressed data end; like the POSIX expander, the
// output is then held against the length in the header, which is the only
// sign that the data were cut short or run past it.
#include "platform/win32/windows_api.h"
// windows.h first: lzexpand.h needs its types.
#include <lzexpand.h>

#include <cstring>

#include "platform/lz.h"
#include "platform/win32/files_win32.h"
#include "platform/win32/services_win32.h"

namespace vx::platform::win32 {
namespace {

constexpr size_t kHeaderSize = 14;

// An HFILE is the handle's value: the LZ library's file calls take it so.
HFILE AsHfile(HANDLE handle) { return static_cast<HFILE>(reinterpret_cast<INT_PTR>(handle)); }

// The header of a compressed file: the expanded length, or -1 when the file
// is not one (it is then copied unchanged), -2 when its header is cut short.
int64_t ExpandedLength(File& source) {
  unsigned char header[kHeaderSize];
  size_t got = 0;
  while (got < sizeof header) {
    int64_t n = source.Read(header + got, sizeof header - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < kSzddMagicSize || std::memcmp(header, kSzddMagic, kSzddMagicSize) != 0) return -1;
  if (got < sizeof header) return -2;
  return static_cast<int64_t>(header[10]) | static_cast<int64_t>(header[11]) << 8 |
         static_cast<int64_t>(header[12]) << 16 | static_cast<int64_t>(header[13]) << 24;
}

class Win32Expander : public LzExpander {
 public:
  int32_t Copy(File& source, File& destination) override {
    HANDLE in = HandleOf(source);
    HANDLE out = HandleOf(destination);
    if (in == INVALID_HANDLE_VALUE) return kLzErrorBadInHandle;
    if (out == INVALID_HANDLE_VALUE) return kLzErrorBadOutHandle;
    if (!source.Seek(0)) return kLzErrorRead;
    const int64_t expected = ExpandedLength(source);
    if (expected == -2) return kLzErrorRead;
    if (!source.Seek(0)) return kLzErrorRead;

    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return kLzErrorGlobLock;
    }
    INT lz = LZInit(AsHfile(copy));
    if (lz < 0) {
      CloseHandle(copy);
      return lz;  // the library's own error numbers, which ours are
    }
    LONG result = LZCopy(lz, AsHfile(out));
    LZClose(lz);
    if (result < 0) return result;
    if (expected >= 0 && result != expected) return kLzErrorRead;
    return result;
  }
};

Win32Expander g_expander;

}  // namespace

void InstallLz() { LzSlot().Exchange(&g_expander); }

}  // namespace vx::platform::win32
