// Finding the version block in an executable image.
//
// PE (PE32 and PE32+): the optional header's resource directory, then three
// levels of the resource tree: type RT_VERSION, its first name or id, its first
// language; the data entry's address is mapped to the file through the section
// table. ELF (32- and 64-bit, little-endian): the section named ".vxversion".
// The walk has a fixed depth, so a resource directory that points back at
// itself ends at the level where a data entry is expected.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/posix/version_block.h"

namespace vx::platform::posix {
namespace {

constexpr uint64_t kMaxBlock = 0xFFFF;             // wLength is 16 bits wide
constexpr uint64_t kMaxTable = uint64_t{4} << 20;  // section tables and name tables
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kHighBit = 0x80000000;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

bool Read32(ByteSource& image, uint64_t at, uint32_t* value) {
  uint8_t bytes[4];
  if (!image.ReadAt(at, bytes, sizeof bytes)) return false;
  *value = Le32(bytes);
  return true;
}

// Nothing is allocated for a table that the image cannot hold.
bool ReadTable(ByteSource& image, uint64_t at, uint64_t size, std::vector<uint8_t>* table) {
  uint64_t image_size = image.Size();
  if (size > kMaxTable || at > image_size || size > image_size - at) return false;
  table->resize(size);
  return image.ReadAt(at, table->data(), size);
}

// Copies [at, at + size), cut to the image's end and to the block size limit.
bool CopyBlock(ByteSource& image, uint64_t at, uint64_t size, std::string* block) {
  uint64_t image_size = image.Size();
  if (at >= image_size) return false;
  size = std::min({size, image_size - at, kMaxBlock});
  if (size == 0) return false;
  std::string bytes(size, '\0');
  if (!image.ReadAt(at, bytes.data(), size)) return false;
  *block = std::move(bytes);
  return true;
}

// ---- PE --------------------------------------------------------------------

struct PeSection {
  uint32_t address, virtual_size, raw_size, raw_offset;
};

// The file offset of an address, and how many bytes of its section follow it
// in the file. Bytes that exist only in memory (beyond the raw data) are not
// available.
bool MapAddress(const std::vector<PeSection>& sections, uint32_t address, uint64_t* offset,
                uint32_t* available) {
  for (const PeSection& s : sections) {
    if (address < s.address) continue;
    uint32_t delta = address - s.address;
    if (delta >= std::max(s.virtual_size, s.raw_size)) continue;
    if (delta >= s.raw_size) return false;
    *offset = uint64_t{s.raw_offset} + delta;
    *available = s.raw_size - delta;
    return true;
  }
  return false;
}

struct ResourceTree {
  ByteSource& image;
  const std::vector<PeSection>& sections;
  uint32_t base;  // address of the root directory; entries are relative to it

  bool Locate(uint32_t relative, size_t size, uint64_t* offset) {
    uint32_t available = 0;
    return relative <= UINT32_MAX - base &&
           MapAddress(sections, base + relative, offset, &available) && available >= size;
  }
  bool Read(uint32_t relative, size_t size, uint8_t* out) {
    uint64_t offset = 0;
    return Locate(relative, size, &offset) && image.ReadAt(offset, out, size);
  }

  // The entry of the directory at `relative`: with `id`, the first id entry
  // carrying it; otherwise the first entry. Gives the entry's target field.
  bool Entry(uint32_t relative, const uint32_t* id, uint32_t* target) {
    uint8_t header[16];
    if (!Read(relative, sizeof header, header)) return false;
    uint32_t named = Le16(header + 12), ids = Le16(header + 14);
    uint32_t first = id ? named : 0, count = id ? ids : std::min(named + ids, 1u);
    uint64_t offset = 0;
    std::vector<uint8_t> entries;
    if (count == 0 || !Locate(relative + 16, size_t{first + count} * 8, &offset) ||
        !ReadTable(image, offset, size_t{first + count} * 8, &entries))
      return false;
    for (uint32_t i = first; i < first + count; ++i) {
      const uint8_t* entry = entries.data() + i * 8;
      if (!id || Le32(entry) == *id) {
        *target = Le32(entry + 4);
        return true;
      }
    }
    return false;
  }
};

bool FindPeBlock(ByteSource& image, std::string* block) {
  uint32_t pe = 0;
  if (!Read32(image, 0x3C, &pe)) return false;
  uint8_t coff[24];
  if (!image.ReadAt(pe, coff, sizeof coff) || std::memcmp(coff, "PE\0\0", 4) != 0) return false;
  uint32_t section_count = Le16(coff + 6), optional_size = Le16(coff + 20);
  uint64_t optional = uint64_t{pe} + sizeof coff;

  uint8_t magic[2];
  if (!image.ReadAt(optional, magic, sizeof magic)) return false;
  uint32_t directories = 0;
  if (Le16(magic) == 0x10B) {
    directories = 96;
  } else if (Le16(magic) == 0x20B) {
    directories = 112;
  } else {
    return false;
  }
  uint32_t directory_count = 0;
  uint8_t resource_directory[8];
  constexpr uint32_t kResource = 2;
  if (optional_size < directories + (kResource + 1) * 8 ||
      !Read32(image, optional + directories - 4, &directory_count) ||
      directory_count <= kResource ||
      !image.ReadAt(optional + directories + kResource * 8, resource_directory, 8))
    return false;
  uint32_t resource_address = Le32(resource_directory);
  if (resource_address == 0) return false;

  std::vector<uint8_t> table;
  if (!ReadTable(image, optional + optional_size, uint64_t{section_count} * 40, &table))
    return false;
  std::vector<PeSection> sections(section_count);
  for (uint32_t i = 0; i < section_count; ++i) {
    const uint8_t* s = table.data() + i * 40;
    sections[i] = {Le32(s + 12), Le32(s + 8), Le32(s + 16), Le32(s + 20)};
  }

  ResourceTree tree{image, sections, resource_address};
  uint32_t type = 0, name = 0, language = 0;
  if (!tree.Entry(0, &kRtVersion, &type) || !(type & kHighBit)) return false;
  if (!tree.Entry(type & ~kHighBit, nullptr, &name) || !(name & kHighBit)) return false;
  if (!tree.Entry(name & ~kHighBit, nullptr, &language) || (language & kHighBit)) return false;
  uint8_t data[16];
  if (!tree.Read(language, sizeof data, data)) return false;
  uint64_t offset = 0;
  uint32_t available = 0;
  if (!MapAddress(sections, Le32(data), &offset, &available)) return false;
  return CopyBlock(image, offset, std::min(Le32(data + 4), available), block);
}

// ---- ELF -------------------------------------------------------------------

struct ElfLayout {
  uint64_t (*word)(const uint8_t*);  // an address-sized field
  size_t header_size, section_size;
  size_t section_table, entry_size, count, names_index;  // positions in the ELF header
  size_t offset, size;                                   // positions in a section header
};

uint64_t Word32(const uint8_t* p) { return Le32(p); }

constexpr ElfLayout kElf32{Word32, 52, 40, 0x20, 0x2E, 0x30, 0x32, 0x10, 0x14};
constexpr ElfLayout kElf64{Le64, 64, 64, 0x28, 0x3A, 0x3C, 0x3E, 0x18, 0x20};

bool FindElfBlock(ByteSource& image, std::string* block) {
  uint8_t header[64];
  if (!image.ReadAt(0, header, 16) || std::memcmp(header,
                                                  "\x7F"
                                                  "ELF",
                                                  4) != 0)
    return false;
  if (header[5] != 1) return false;  // little-endian only
  const ElfLayout* layout = header[4] == 1 ? &kElf32 : header[4] == 2 ? &kElf64 : nullptr;
  if (!layout || !image.ReadAt(0, header, layout->header_size)) return false;
  uint64_t table_at = layout->word(header + layout->section_table);
  uint64_t entry_size = Le16(header + layout->entry_size);
  uint64_t count = Le16(header + layout->count);
  uint64_t names_index = Le16(header + layout->names_index);
  if (entry_size < layout->section_size || names_index >= count) return false;
  std::vector<uint8_t> table;
  if (!ReadTable(image, table_at, entry_size * count, &table)) return false;

  auto field = [&](uint64_t index, size_t at) {
    return layout->word(table.data() + index * entry_size + at);
  };
  constexpr uint32_t kNoBits = 8;
  std::vector<uint8_t> names;
  if (!ReadTable(image, field(names_index, layout->offset), field(names_index, layout->size),
                 &names))
    return false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* section = table.data() + i * entry_size;
    uint32_t name = Le32(section);
    if (name >= names.size() || names.size() - name < sizeof kVersionSectionName ||
        std::memcmp(names.data() + name, kVersionSectionName, sizeof kVersionSectionName) != 0)
      continue;
    if (Le32(section + 4) == kNoBits) return false;
    return CopyBlock(image, field(i, layout->offset), field(i, layout->size), block);
  }
  return false;
}

}  // namespace

bool FindVersionBlock(ByteSource& image, std::string* block) {
  uint8_t magic[4];
  if (!image.ReadAt(0, magic, sizeof magic)) return false;
  if (magic[0] == 'M' && magic[1] == 'Z') return FindPeBlock(image, block);
  if (std::memcmp(magic,
                  "\x7F"
                  "ELF",
                  4) == 0)
    return FindElfBlock(image, block);
  return false;
}

}  // namespace vx::platform::posix
