// The central directory of a zip archive, read by a zip reader of its own
// (not by the program that extracts it), so that the updater can decide what
// an archive holds before anything is written.
//
// Paths are game-notation paths, handed to the reader as
// Files().NativePath(...). Nothing here throws; calls may come from any
// thread, one archive per call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service.h"

namespace vx::platform {

struct ZipExtraField {
  uint16_t id = 0;
  bool central = false;  // from the central directory; otherwise from the local header
  std::string data;      // the field's bytes after its id and length
};

struct ZipEntry {
  // The name as the reader decodes it (the Info-ZIP Unicode path field wins
  // over the stored name when its checksum matches, as it does for UnZip),
  // byte for byte.
  std::string name;
  uint8_t host = 0;                  // the "made by" system (0 FAT, 2 VMS, 3 Unix, ...)
  uint32_t external_attributes = 0;  // as stored, for every host
  // Every extra field of the entry, central and local, except those the
  // reader keeps to itself (Zip64 sizes, Unicode names and comments).
  std::vector<ZipExtraField> extra_fields;
};

class ZipDirectoryReader {
 public:
  virtual ~ZipDirectoryReader() = default;
  // Reads every entry of the archive, in directory order. False, with a short
  // English reason in `error`, when the archive cannot be opened or its
  // directory or a local header cannot be read.
  virtual bool Read(std::string_view archive, std::vector<ZipEntry>* entries,
                    std::string* error) = 0;
};

ZipDirectoryReader& ZipDirectory();
ServiceSlot<ZipDirectoryReader>& ZipDirectorySlot();

}  // namespace vx::platform
