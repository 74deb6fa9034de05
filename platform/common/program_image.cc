#include "platform/common/program_image.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/files.h"

namespace vx::platform::common {
namespace {

constexpr uint64_t kMaxTable = uint64_t{4} << 20;  // section and program tables

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

bool Read32(ImageBytes& image, uint64_t at, uint32_t* value) {
  uint8_t bytes[4];
  if (!image.ReadAt(at, bytes, sizeof bytes)) return false;
  *value = Le32(bytes);
  return true;
}

// Nothing is allocated for a table that the image cannot hold.
bool ReadTable(ImageBytes& image, uint64_t at, uint64_t size, std::vector<uint8_t>* table) {
  const uint64_t image_size = image.Size();
  if (size > kMaxTable || at > image_size || size > image_size - at) return false;
  table->resize(size);
  return image.ReadAt(at, table->data(), size);
}

// Where the ELF header keeps the section table, and a section header its
// data, for 32- and 64-bit images.
struct ElfLayout {
  uint64_t (*word)(const uint8_t*);  // an address-sized field
  size_t header_size, section_size;
  size_t section_table, entry_size, count;  // positions in the ELF header
  size_t offset, size;                      // positions in a section header
};

uint64_t Word32(const uint8_t* p) { return Le32(p); }

constexpr ElfLayout kElf32{Word32, 52, 40, 0x20, 0x2E, 0x30, 0x10, 0x14};
constexpr ElfLayout kElf64{Le64, 64, 64, 0x28, 0x3A, 0x3C, 0x18, 0x20};

bool Within(uint64_t at, uint64_t size, uint64_t image_size) {
  return at <= image_size && size <= image_size - at;
}

// Every section's raw data lies within the file (an overlay after them, such
// as a certificate, may follow).
bool IsCompletePe(ImageBytes& image) {
  uint32_t pe = 0;
  uint8_t coff[24];
  if (!Read32(image, 0x3C, &pe) || !image.ReadAt(pe, coff, sizeof coff) ||
      std::memcmp(coff, "PE\0\0", 4) != 0) {
    return false;
  }
  const uint32_t section_count = Le16(coff + 6), optional_size = Le16(coff + 20);
  std::vector<uint8_t> table;
  if (section_count == 0 || !ReadTable(image, uint64_t{pe} + sizeof coff + optional_size,
                                       uint64_t{section_count} * 40, &table)) {
    return false;
  }
  for (uint32_t i = 0; i < section_count; ++i) {
    const uint8_t* s = table.data() + i * 40;
    if (!Within(Le32(s + 20), Le32(s + 16), image.Size())) return false;
  }
  return true;
}

// The program headers, the section headers and what each names (but for
// sections that occupy no file space) lie within the file.
bool IsCompleteElf(ImageBytes& image) {
  uint8_t header[64];
  if (!image.ReadAt(0, header, 16) || header[5] != 1) return false;
  const bool wide = header[4] == 2;
  if (!wide && header[4] != 1) return false;
  const ElfLayout& layout = wide ? kElf64 : kElf32;
  if (!image.ReadAt(0, header, layout.header_size)) return false;
  const uint64_t size = image.Size();

  const uint64_t programs_at = layout.word(header + (wide ? 0x20 : 0x1C));
  const uint64_t program_size = Le16(header + (wide ? 0x36 : 0x2A));
  const uint64_t program_count = Le16(header + (wide ? 0x38 : 0x2C));
  if (program_count == 0 || program_size < (wide ? 56u : 32u)) return false;
  std::vector<uint8_t> programs;
  if (!ReadTable(image, programs_at, program_size * program_count, &programs)) return false;
  for (uint64_t i = 0; i < program_count; ++i) {
    const uint8_t* p = programs.data() + i * program_size;
    const uint64_t at = wide ? Le64(p + 8) : Le32(p + 4);
    const uint64_t bytes = wide ? Le64(p + 32) : Le32(p + 16);
    if (!Within(at, bytes, size)) return false;
  }

  const uint64_t sections_at = layout.word(header + layout.section_table);
  const uint64_t section_size = Le16(header + layout.entry_size);
  const uint64_t section_count = Le16(header + layout.count);
  if (section_count == 0) return true;  // a stripped image may carry no section table
  if (section_size < layout.section_size) return false;
  std::vector<uint8_t> sections;
  if (!ReadTable(image, sections_at, section_size * section_count, &sections)) return false;
  constexpr uint32_t kNoBits = 8;
  for (uint64_t i = 0; i < section_count; ++i) {
    const uint8_t* s = sections.data() + i * section_size;
    if (Le32(s + 4) == kNoBits) continue;
    if (!Within(layout.word(s + layout.offset), layout.word(s + layout.size), size)) return false;
  }
  return true;
}

// The file's bytes through the file layer.
class FileBytes : public ImageBytes {
 public:
  explicit FileBytes(File& file) : file_(file), size_(file.Size()) {}
  uint64_t Size() override { return size_ < 0 ? 0 : static_cast<uint64_t>(size_); }
  bool ReadAt(uint64_t offset, void* out, size_t size) override {
    if (offset > Size() || size > Size() - offset || !file_.Seek(offset)) return false;
    char* p = static_cast<char*>(out);
    while (size > 0) {
      const int64_t n = file_.Read(p, size);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  File& file_;
  int64_t size_;
};

}  // namespace

bool IsCompleteImage(ImageBytes& image) {
  uint8_t magic[4];
  if (!image.ReadAt(0, magic, sizeof magic)) return false;
  if (magic[0] == 'M' && magic[1] == 'Z') return IsCompletePe(image);
  if (std::memcmp(magic,
                  "\x7F"
                  "ELF",
                  4) == 0)
    return IsCompleteElf(image);
  return false;
}

bool IsCompleteProgramFile(std::string_view path) {
  std::unique_ptr<File> file = Files().Open(path, OpenMode::kRead);
  if (!file) return false;
  FileBytes bytes(*file);
  return IsCompleteImage(bytes);
}

}  // namespace vx::platform::common
