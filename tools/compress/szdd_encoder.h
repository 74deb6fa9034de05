// The publisher's side of the updater's compressed files: an encoder for the
// single-file format of the Windows COMPRESS tool ("SZDD"), which the updater
// expands (platform/lz.h) and Windows' EXPAND reads.
//
// Format: the 8-byte signature, the method 'A', the character that the
// compressed file's name lost, the uncompressed length (32 bits, little
// endian), then an LZSS stream: a control byte whose bits, lowest first, say
// whether each of the next eight items is a literal byte (1) or a match (0) of
// two bytes: a 12-bit position in a 4096-byte window that starts out filled
// with spaces and is written from position 4080 on, and a length of 3 to 18.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::szdd {

// The format's length field is read as a signed 32-bit number by some readers.
inline constexpr uint64_t kMaxInputSize = 0x7FFFFFFF;

// The compressed copy's name by the convention of COMPRESS -r, applied to the
// last component of `path`, and the character to store for EXPAND -r:
//   an extension of three or more characters loses its last one to "_"
//     ("vxupdate.exe" -> "vxupdate.ex_", stored 'e');
//   a shorter extension gets "_" appended ("notes.tx" -> "notes.tx_");
//   a name without extension gets "._" appended ("readme" -> "readme._").
// In the last two cases nothing was lost and the stored character is 0.
struct CompressedName {
  std::string path;
  char missing = 0;
};
CompressedName CompressedNameFor(std::string_view path);

// The compressed file holding `data` (at most kMaxInputSize bytes).
std::string Compress(std::string_view data, char missing);

// Compresses the file `input` into `output`, replacing it crash-safely (the
// new file is written beside it and renamed over it). False, with `error` set,
// when the input cannot be read, is too large, or the output cannot be written.
bool CompressFile(std::string_view input, std::string_view output, char missing,
                  std::string* error);

}  // namespace vx::szdd
