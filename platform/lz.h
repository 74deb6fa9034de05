// LZ expansion: the single-file compressed format of the Windows COMPRESS and
// EXPAND tools ("SZDD": an LZSS stream behind a 14-byte header), with the
// result numbers of the Windows LZ library.
//
// Safe to call from any thread; one Copy works on one pair of files.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/service.h"

namespace vx::platform {

// The Windows LZ library's error numbers.
inline constexpr int32_t kLzErrorBadInHandle = -1;   // the source could not be opened
inline constexpr int32_t kLzErrorBadOutHandle = -2;  // the destination could not be created
inline constexpr int32_t kLzErrorRead = -3;          // read failure or damaged compressed data
inline constexpr int32_t kLzErrorWrite = -4;         // write failure (disk full...)
inline constexpr int32_t kLzErrorGlobalAlloc = -5;   // out of memory
inline constexpr int32_t kLzErrorGlobLock = -6;      // the expansion library is unusable
inline constexpr int32_t kLzErrorBadValue = -7;
inline constexpr int32_t kLzErrorUnknownAlg = -8;  // compressed with a method other than 'A'

// The first bytes of every compressed file.
inline constexpr char kSzddMagic[] = "SZDD\x88\xF0\x27\x33";
inline constexpr size_t kSzddMagicSize = 8;

class LzExpander {
 public:
  virtual ~LzExpander() = default;
  // Copies `source`, from its start, to `destination`: expanded when it is a
  // compressed file, unchanged otherwise. Returns the number of bytes written
  // (capped at INT32_MAX), or kLzErrorRead (including compressed data that end
  // early or run past the length their header gives), kLzErrorWrite,
  // kLzErrorGlobalAlloc, kLzErrorGlobLock or kLzErrorUnknownAlg. On failure the
  // destination may hold part of the output.
  virtual int32_t Copy(File& source, File& destination) = 0;
};

LzExpander& Lz();
ServiceSlot<LzExpander>& LzSlot();

}  // namespace vx::platform
