// A table-driven x86 length decoder of our own rather than a disassembler library: the
// fields it finds are part of the patch format, so they must not change with a
// library's version, and only lengths and two operand kinds are needed.
#include "exe_scan.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vxpatch {

namespace {

// Per opcode of the one-byte map: whether a ModRM byte follows and the immediate.
enum Imm : uint8_t {
  kNo = 0,
  kB = 1,      // 8 bits
  kW = 2,      // 16 bits
  kZ = 3,      // 16 or 32 bits by operand size
  kV = 4,      // 16, 32 or 64 bits (mov reg, imm)
  kWB = 5,     // 16 + 8 bits (enter)
  kP = 6,      // far pointer: 16 + 16 or 32 bits
  kA = 7,      // a memory offset of the address size
  // The displacement is 16 bits only in 32-bit code with an operand size prefix; x64 code keeps
  // 32.
  kRel32 = 8,  // a 16 or 32-bit branch displacement
  // Settled only once the ModRM byte has been read, because its reg field tells test from the rest
  // of the group.
  kGrp3 = 9,   // test in group 3 has an immediate (8 bits for F6, kZ for F7)
};

struct Op {
  bool modrm;
  Imm imm;
};

// Entries left unset stay {false, kNo}, which is right for opcodes that stand alone, such as push
// and pop of a register (0x50 to 0x5f).
constexpr std::array<Op, 256> OneByteMap() {
  std::array<Op, 256> map{};
  for (int i = 0; i < 0x40; ++i) {
    // The arithmetic opcodes repeat every eight: four forms with ModRM, then al with 8 bits and
    // eax with a full immediate. So 0x05 and 0x2d both have low 5 and take kZ.
    const int low = i & 7;
    if (low < 4) map[i] = {true, kNo};
    if (low == 4) map[i] = {false, kB};
    if (low == 5) map[i] = {false, kZ};
  }
  map[0x62] = {true, kNo};
  map[0x63] = {true, kNo};
  map[0x68] = {false, kZ};
  map[0x69] = {true, kZ};
  map[0x6a] = {false, kB};
  map[0x6b] = {true, kB};
  for (int i = 0x70; i < 0x80; ++i) map[i] = {false, kB};
  map[0x80] = {true, kB};
  map[0x81] = {true, kZ};
  map[0x82] = {true, kB};
  map[0x83] = {true, kB};
  for (int i = 0x84; i < 0x90; ++i) map[i] = {true, kNo};
  map[0x9a] = {false, kP};
  for (int i = 0xa0; i < 0xa4; ++i) map[i] = {false, kA};
  map[0xa8] = {false, kB};
  map[0xa9] = {false, kZ};
  for (int i = 0xb0; i < 0xb8; ++i) map[i] = {false, kB};
  for (int i = 0xb8; i < 0xc0; ++i) map[i] = {false, kV};
  map[0xc0] = {true, kB};
  map[0xc1] = {true, kB};
  map[0xc2] = {false, kW};
  // These rows, like 0x62, serve LES, LDS and BOUND; VEX and EVEX forms are split off before the
  // table is read.
  map[0xc4] = {true, kNo};
  map[0xc5] = {true, kNo};
  map[0xc6] = {true, kB};
  map[0xc7] = {true, kZ};
  map[0xc8] = {false, kWB};
  map[0xca] = {false, kW};
  map[0xcd] = {false, kB};
  for (int i = 0xd0; i < 0xd4; ++i) map[i] = {true, kNo};
  map[0xd4] = {false, kB};
  map[0xd5] = {false, kB};
  for (int i = 0xd8; i < 0xe0; ++i) map[i] = {true, kNo};
  for (int i = 0xe0; i < 0xe8; ++i) map[i] = {false, kB};
  map[0xe8] = {false, kRel32};
  map[0xe9] = {false, kRel32};
  map[0xea] = {false, kP};
  map[0xeb] = {false, kB};
  map[0xf6] = {true, kGrp3};
  map[0xf7] = {true, kGrp3};
  map[0xfe] = {true, kNo};
  map[0xff] = {true, kNo};
  return map;
}

// Works the other way round from the one-byte map: every opcode starts with a ModRM byte, and the
// lines below overwrite the exceptions, so they must come after the fill.
constexpr std::array<Op, 256> TwoByteMap() {
  std::array<Op, 256> map{};
  for (int i = 0; i < 256; ++i) map[i] = {true, kNo};
  for (int i : {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0e, 0x30,
                0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x39, 0x3b, 0x3c, 0x3d,
                0x3e, 0x3f, 0x77, 0xa0, 0xa1, 0xa2, 0xa8, 0xa9, 0xaa}) {
    map[i] = {false, kNo};
  }
  for (int i = 0xc8; i < 0xd0; ++i) map[i] = {false, kNo};
  map[0x0f] = {true, kB};  // 3DNow!
  for (int i = 0x70; i < 0x74; ++i) map[i] = {true, kB};
  for (int i = 0x80; i < 0x90; ++i) map[i] = {false, kRel32};
  for (int i : {0xa4, 0xac, 0xba, 0xc2, 0xc4, 0xc5, 0xc6}) map[i] = {true, kB};
  return map;
}

constexpr std::array<Op, 256> kOneByte = OneByteMap();
constexpr std::array<Op, 256> kTwoByte = TwoByteMap();

// Reads a little-endian number of up to 8 bytes, whatever its alignment: 78 56 34 12 gives
// 0x12345678.
uint64_t Get(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// The legacy prefixes: segment overrides, operand size (66), address size (67), lock and the two
// repeats. REX is left out, since it counts only in x64 and only right before the opcode.
bool IsPrefix(uint8_t b) {
  switch (b) {
    case 0x26:
    case 0x2e:
    case 0x36:
    case 0x3e:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xf0:
    case 0xf2:
    case 0xf3:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Returns the length of the instruction at `code`, at least 1, and where its fields start. A
// position of 0 means no field, which is unambiguous because an opcode byte comes first. Bytes
// that cannot be decoded count as an instruction of length 1, so a caller can go on at the next
// byte. For e8 and four displacement bytes the length is 5 and `relative_at` is 1.
int DecodeInstruction(const uint8_t* code, size_t size, bool x64, int* relative_at, int* based_at) {
  *relative_at = 0;
  *based_at = 0;
  // The processor allows no instruction longer than 15 bytes, prefixes included.
  const size_t limit = std::min<size_t>(size, 15);
  size_t i = 0;
  bool opsize = false, addrsize = false, rex_w = false;
  while (i < limit && IsPrefix(code[i])) {
    opsize |= code[i] == 0x66;
    addrsize |= code[i] == 0x67;
    ++i;
  }
  // A REX byte is 0x40 to 0x4f; its bit 3 selects 64-bit operands. In 32-bit code the same bytes
  // are inc and dec, hence the test of `x64`.
  if (x64 && i < limit && (code[i] & 0xf0) == 0x40) rex_w = (code[i++] & 8) != 0;
  if (i >= limit) return 1;
  Op op{};
  int map = 1;
  const uint8_t first = code[i];
  // VEX (C4, C5) and EVEX (62): in 32-bit mode only when the next byte's top bits are
  // set, otherwise LES, LDS and BOUND.
  const bool vex_like = (first == 0xc4 || first == 0xc5 || first == 0x62) && i + 1 < limit &&
                        (x64 || (code[i + 1] & 0xc0) == 0xc0);
  if (vex_like) {
    // Bytes before the opcode, the first included: 2 for C5, 3 for C4 and 4 for EVEX.
    const size_t head = first == 0xc5 ? 2 : first == 0xc4 ? 3 : 4;
    if (i + head >= limit) return 1;
    // C5 has no map field and implies map 1, the 0f table; the other two forms name their map in
    // the low bits of the second byte.
    map = first == 0xc5 ? 1 : (code[i + 1] & (first == 0x62 ? 0x07 : 0x1f));
    if (first == 0xc4) rex_w = (code[i + 2] & 0x80) != 0;
    i += head;
    const uint8_t opcode = code[i++];
    // Map 3 always carries an 8-bit immediate, while map 1 borrows it from the 0f table. Other
    // immediates in that table, such as the branch displacements of 0x80 to 0x8f, do not apply to
    // these encodings and are dropped on the next line.
    op = {true, map == 3 ? kB : map == 1 ? kTwoByte[opcode].imm : kNo};
    if (op.imm != kB) op.imm = kNo;
  } else if (first == 0x0f) {
    if (i + 1 >= limit) return 1;
    const uint8_t second = code[i + 1];
    // The three-byte maps need no tables here: 0f 38 has no immediate and 0f 3a always has one
    // byte.
    if (second == 0x38 || second == 0x3a) {
      if (i + 2 >= limit) return 1;
      op = {true, second == 0x3a ? kB : kNo};
      i += 3;
    } else {
      op = kTwoByte[second];
      i += 2;
    }
  } else {
    op = kOneByte[first];
    ++i;
  }

  int imm = 0;
  // The size of a full immediate: four bytes, or two after a 66 prefix.
  const int z = opsize ? 2 : 4;
  switch (op.imm) {
    case kNo:
    case kGrp3:
      break;
    case kB:
      imm = 1;
      break;
    case kW:
      imm = 2;
      break;
    case kZ:
      imm = z;
      break;
    case kV:
      // Only this mov takes a 64-bit immediate: 48 b8 and eight bytes make an instruction of
      // length 10.
      imm = rex_w ? 8 : z;
      break;
    case kWB:
      imm = 3;
      break;
    case kP:
      // The offset, then a two-byte segment selector.
      imm = z + 2;
      break;
    case kA:
      // Follows the address size prefix, not the operand size one.
      imm = x64 ? (addrsize ? 4 : 8) : (addrsize ? 2 : 4);
      break;
    case kRel32:
      imm = x64 ? 4 : z;
      break;
  }

  if (op.modrm) {
    if (i >= limit) return 1;
    const uint8_t modrm = code[i++];
    const int mod = modrm >> 6, rm = modrm & 7, reg = (modrm >> 3) & 7;
    // In group 3 only reg 0 and 1 are test, which has an immediate; not, neg, mul and div have
    // none.
    if (op.imm == kGrp3 && reg < 2) imm = first == 0xf6 ? 1 : z;
    if (mod != 3) {
      const bool sixteen = !x64 && addrsize;
      if (sixteen) {
        // With 16-bit addressing, mod 1 adds one byte and mod 2 two; mod 0 adds two only for rm 6,
        // a bare address. There is no SIB byte in this mode.
        i += mod == 1 ? 1 : mod == 2 ? 2 : rm == 6 ? 2 : 0;
      } else {
        int base = rm;
        // An rm of 4 announces a SIB byte, whose low three bits hold the base register that
        // decides on the displacement below.
        if (rm == 4) {
          if (i >= limit) return 1;
          base = code[i++] & 7;
        }
        if (mod == 1) {
          i += 1;
        } else if (mod == 2 || (mod == 0 && base == 5)) {
          // Tests `rm` rather than `base`: in x64 only the form without a SIB byte counts from the
          // program counter. With a SIB byte and base 5 the four bytes are an absolute address.
          if (x64 && mod == 0 && rm == 5) *relative_at = static_cast<int>(i);
          // Mod 0 is left out because its displacement has no base register, so it cannot count
          // from the GOT.
          if (!x64 && mod == 2) *based_at = static_cast<int>(i);
          i += 4;
        }
      }
    }
  }
  // A 16-bit displacement is not reported, since marked fields are four bytes wide.
  if (op.imm == kRel32 && imm == 4) *relative_at = static_cast<int>(i);
  // add r32, imm32 after the call that fetches the program counter: the distance to
  // the GOT, in 32-bit position-independent code.
  if (!x64 && first == 0x81 && imm == 4 && (code[i - 1] & 0xf8) == 0xc0) {
    *relative_at = static_cast<int>(i);
  }
  i += static_cast<size_t>(imm);
  // An instruction that runs past the limit is treated as undecodable, and any field already noted
  // is withdrawn with it.
  if (i > limit) {
    *relative_at = *based_at = 0;
    return 1;
  }
  return static_cast<int>(i);
}

// Records a four-byte field unless it overlaps one already there, so the first mark wins. Each
// group of four offsets has four bits: 0 for none, else kind and position together. Offset 10 with
// a kind of numeric value 2 falls in group 2 and stores 4 + 2 + 1 = 7. Four bits hold at most 15,
// so the numeric value of a kind must not exceed 3.
bool FieldMap::Mark(uint64_t offset, FieldKind kind) {
  // Comparing the offset with the size first keeps the subtraction from wrapping; a field must lie
  // wholly inside the file.
  if (kind == FieldKind::kNone || offset > size_ || size_ - offset < 4) return false;
  // A field starting in the three bytes before, or in the four bytes at, overlaps:
  // one in this group, or one in a neighbouring group close enough.
  const uint64_t group = offset / 4;
  if (Group(group)) return false;
  // The field in the group before ends past this offset: one at 7 covers 7 to 10, so 4 + 3 + 4 =
  // 11 exceeds 8 and a mark at 8 is refused.
  if (group > 0 && Group(group - 1) && 4 * (group - 1) + (Group(group - 1) - 1) % 4 + 4 > offset) {
    return false;
  }
  // The other direction: with a field at 8, a mark at 6 would end at 10 and is refused. The size
  // test keeps the lookup within the map.
  if (4 * (group + 1) < size_ && Group(group + 1) &&
      offset + 4 > 4 * (group + 1) + (Group(group + 1) - 1) % 4) {
    return false;
  }
  const unsigned value =
      (static_cast<unsigned>(kind) - 1) * 4 + static_cast<unsigned>(offset % 4) + 1;
  // Or-ing is enough because the group was found to be empty above.
  groups_[group / 16] |= static_cast<uint64_t>(value) << (4 * (group % 16));
  return true;
}

// Maps a file offset to its address: with a section at offset 0x400 and address 0x1000, offset
// 0x450 gives 0x1050. An offset outside the sections, as in the headers, is returned unchanged.
uint64_t ExeLayout::RvaOf(uint64_t offset) const {
  for (const ExeSection& section : sections) {
    if (offset >= section.offset && offset - section.offset < section.size) {
      return section.address + (offset - section.offset);
    }
  }
  return offset;
}

// Gives 0 outside the sections, the same as for a section without a base.
uint64_t ExeLayout::BaseOf(uint64_t offset) const {
  for (const ExeSection& section : sections) {
    if (offset >= section.offset && offset - section.offset < section.size) return section.base;
  }
  return 0;
}

// The whole range must lie in one section's file bytes. A size of 0 only asks where an address
// lies and is accepted even at the section's very end. Subtracting instead of adding keeps a huge
// `rva` or `size` from wrapping round into range.
bool ExeLayout::OffsetOf(uint64_t rva, uint64_t size, uint64_t* offset) const {
  for (const ExeSection& section : sections) {
    if (rva >= section.address && rva - section.address <= section.size &&
        section.size - (rva - section.address) >= size) {
      *offset = section.offset + (rva - section.address);
      return true;
    }
  }
  return false;
}

namespace {

constexpr size_t kMaxSections = 256;
// Streams read 64 KiB at a time, so that steps of a few bytes do not each cost a call of the
// reader.
constexpr size_t kBlock = size_t{1} << 16;

// Sequential reads of a file range through a small buffer.
class Stream {
 public:
  // Keeps a reference to the reader, which must therefore outlive the stream.
  Stream(const ExeReader& read, uint64_t start, uint64_t size)
      : read_(read), pos_(start), end_(start + size) {}
  // At least `want` bytes (fewer only at the end) from the current position.
  bool Peek(size_t want, const uint8_t** data, size_t* available) {
    // Refills from the current position when the wanted bytes are not all buffered. This may move
    // the buffer, so a pointer from an earlier Peek must not be used afterwards. Close to the end
    // fewer than `want` bytes remain, and the caller has to look at `available`.
    if (pos_ < buffer_start_ || pos_ + want > buffer_start_ + buffer_.size()) {
      const uint64_t n = std::min<uint64_t>(std::max(want, kBlock), end_ - pos_);
      buffer_.resize(static_cast<size_t>(n));
      if (n && !read_(pos_, buffer_.data(), buffer_.size())) return false;
      buffer_start_ = pos_;
    }
    *data = buffer_.data() + (pos_ - buffer_start_);
    *available = static_cast<size_t>(
        std::min<uint64_t>(end_ - pos_, buffer_.size() - (pos_ - buffer_start_)));
    return true;
  }
  // Stops at the end of the range, so an oversized length read from the file ends a scan.
  void Skip(uint64_t n) { pos_ = std::min(end_, pos_ + n); }
  uint64_t pos() const { return pos_; }
  bool AtEnd() const { return pos_ >= end_; }

 private:
  const ExeReader& read_;
  uint64_t pos_, end_;
  uint64_t buffer_start_ = 0;
  std::vector<uint8_t> buffer_;
};

// Sections of an ELF file that hold addresses beside the relocations and the code.
struct ElfTables {
  ExeSection frame_index;  // .eh_frame_hdr
  ExeSection frames;       // .eh_frame
  ExeSection symbols;      // .dynsym
};

// Fills `layout` with the sections that are loaded and have bytes in the file, in table order;
// SectionsValid sorts them later. The position and shape of the section table are handed back so
// that ScanExeFields can walk it for relocations.
bool ReadElfLayout(const ExeReader& read, uint64_t size, ExeLayout* layout, uint64_t* shoff,
                   size_t* shnum, size_t* shentsize, ElfTables* tables = nullptr) {
  uint8_t head[64];
  if (size < sizeof head || !read(0, head, sizeof head)) return false;
  if (std::memcmp(head,
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      head[5] != 1)
    return false;
  const bool wide = head[4] == 2;
  if (head[4] != 1 && !wide) return false;
  const uint64_t machine = Get(head + 18, 2);
  // The class and the machine must agree: 64-bit with x86-64 (62) or 32-bit with i386 (3). A
  // 32-bit file for x86-64 is refused.
  if (!(wide && machine == 62) && !(!wide && machine == 3)) return false;
  layout->x64 = wide;
  *shoff = wide ? Get(head + 40, 8) : Get(head + 32, 4);
  *shentsize = static_cast<size_t>(Get(head + (wide ? 58 : 46), 2));
  *shnum = static_cast<size_t>(Get(head + (wide ? 60 : 48), 2));
  // Checked before the table is allocated, which bounds it to 256 entries of 64 bytes, and divided
  // rather than multiplied so that nothing overflows.
  if (*shentsize != (wide ? 64u : 40u) || *shnum == 0 || *shnum > kMaxSections || *shoff > size ||
      (size - *shoff) / *shentsize < *shnum) {
    return false;
  }
  std::vector<uint8_t> table(*shnum * *shentsize);
  if (!read(*shoff, table.data(), table.size())) return false;
  // Section names, where the file has them (only some tables are found by name).
  std::vector<char> names;
  const size_t names_at = static_cast<size_t>(Get(head + (wide ? 62 : 50), 2));
  if (names_at < *shnum) {
    const uint8_t* h = table.data() + names_at * *shentsize;
    const uint64_t offset = wide ? Get(h + 24, 8) : Get(h + 16, 4);
    const uint64_t length = std::min<uint64_t>(wide ? Get(h + 32, 8) : Get(h + 20, 4), 1 << 16);
    if (offset <= size && length <= size - offset) {
      // The extra zero ends the last name even if the file does not, which strcmp relies on. If
      // the read fails the names are cleared and the sections are still used, only without a
      // lookup by name.
      names.resize(static_cast<size_t>(length) + 1, '\0');
      if (length && !read(offset, names.data(), static_cast<size_t>(length))) names.clear();
    }
  }
  const auto named = [&](const uint8_t* h, const char* name) {
    const uint64_t at = Get(h, 4);
    return at + 1 < names.size() && std::strcmp(names.data() + at, name) == 0;
  };
  uint64_t got = 0;
  for (size_t s = 0; s < *shnum; ++s) {
    const uint8_t* h = table.data() + s * *shentsize;
    const uint64_t type = Get(h + 4, 4);
    const uint64_t flags = wide ? Get(h + 8, 8) : Get(h + 8, 4);
    const uint64_t address = wide ? Get(h + 16, 8) : Get(h + 12, 4);
    const uint64_t offset = wide ? Get(h + 24, 8) : Get(h + 16, 4);
    const uint64_t length = wide ? Get(h + 32, 8) : Get(h + 20, 4);
    constexpr uint64_t kAlloc = 2, kExec = 4, kNoBits = 8;
    // Skips what is not loaded, and sections such as .bss that take no room in the file.
    if (type == kNoBits || !(flags & kAlloc) || length == 0) continue;
    // A loaded section beyond the end of the file makes the whole layout invalid, whereas
    // ReadPeLayout shortens such a section.
    if (offset > size || length > size - offset) return false;
    ExeSection section{offset, length, address, (flags & kExec) != 0, 0};
    if (named(h, ".got.plt")) got = address;
    if (named(h, ".eh_frame_hdr")) {
      // The index holds distances from its own start, so that start is the base of its kBased
      // fields.
      section.base = address;
      if (tables) tables->frame_index = section;
    }
    if (tables && named(h, ".eh_frame")) tables->frames = section;
    constexpr uint64_t kDynamicSymbols = 11;
    if (tables && type == kDynamicSymbols) tables->symbols = section;
    layout->sections.push_back(section);
  }
  // Done after the loop because .got.plt may come later in the table than the code. 64-bit code
  // needs no base, as the decoder reports based operands only for 32-bit code.
  if (!wide) {
    for (ExeSection& section : layout->sections) {
      if (section.code) section.base = got;
    }
  }
  return true;
}

// The frame index of .eh_frame_hdr: the pointer to .eh_frame, then (function, frame)
// pairs counted from the section's start, in the encodings GCC and the linkers write.
void ScanFrameIndex(const ExeReader& read, const ExeSection& section, FieldMap* fields) {
  uint8_t head[12];
  if (section.size < sizeof head || !read(section.offset, head, sizeof head)) return;
  // Any other version or encoding would put the fields elsewhere, so such an index is left
  // unmarked.
  if (head[0] != 1 || head[1] != 0x1b || head[2] != 0x03 || head[3] != 0x3b) return;
  fields->Mark(section.offset + 4, FieldKind::kRelative);
  // A count larger than the section can hold is cut down: 52 bytes have room for (52 - 12) / 8 = 5
  // pairs.
  const uint64_t count = std::min<uint64_t>(Get(head + 8, 4), (section.size - 12) / 8);
  for (uint64_t k = 0; k < 2 * count; ++k)
    fields->Mark(section.offset + 12 + 4 * k, FieldKind::kBased);
}

// Each frame description's first field: where its function starts, relative to the field.
void ScanFrames(const ExeReader& read, const ExeSection& section, FieldMap* fields) {
  Stream stream(read, section.offset, section.size);
  while (!stream.AtEnd()) {
    const uint8_t* p;
    size_t n;
    if (!stream.Peek(12, &p, &n) || n < 12) return;
    const uint64_t length = Get(p, 4);
    // A length of 0 ends the table; 0xffffffff announces the 64-bit form, at which the scan stops.
    if (length == 0 || length == 0xffffffff) return;
    // The second word is 0 in a CIE, which describes no function, and nonzero in a frame
    // description.
    if (Get(p + 4, 4) != 0) fields->Mark(stream.pos() + 8, FieldKind::kRelative);
    // The length does not count its own four bytes: with 20 the next record starts 24 bytes on.
    stream.Skip(4 + length);
  }
}

void ScanSymbols(const ExeReader& read, const ExeSection& section, bool wide, FieldMap* fields) {
  const uint64_t entry = wide ? 24 : 16;
  // Rounded down to whole entries, so a partial one at the end is left alone.
  Stream stream(read, section.offset, section.size / entry * entry);
  while (!stream.AtEnd()) {
    const uint8_t* p;
    size_t n;
    if (!stream.Peek(static_cast<size_t>(entry), &p, &n) || n < entry) return;
    // Section index 0 marks an undefined symbol, whose value is no address in this file. In a
    // 64-bit entry the mark covers the low four bytes of the value.
    if (Get(p + (wide ? 6 : 14), 2) != 0)
      fields->Mark(stream.pos() + (wide ? 8 : 4), FieldKind::kAbsolute);
    stream.Skip(entry);
  }
}

// The GOT of 32-bit position-independent code: at the first `call` to a thunk that
// loads its return address into ebx (8b 1c 24 c3) followed by `add ebx, imm32`, the
// address of that `add` plus its immediate; 0 when there is none.
uint64_t PicBase(const ExeReader& read, const ExeLayout& layout, const ExeSection& section) {
  Stream stream(read, section.offset, section.size);
  while (!stream.AtEnd()) {
    const uint8_t* p;
    size_t n;
    if (!stream.Peek(11, &p, &n) || n < 11) return 0;
    if (p[0] == 0xe8 && p[5] == 0x81 && p[6] == 0xc3) {
      // The return address of the call, which is what the thunk loads into ebx. With the call at
      // 0x1000 the add is at 0x1005, and an immediate of 0x2ffb gives a GOT at 0x4000.
      const uint64_t add = section.address + (stream.pos() - section.offset) + 5;
      const uint64_t thunk =
          (add + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Get(p + 1, 4))))) &
          0xffffffffu;
      uint64_t at;
      uint8_t code[4];
      if (layout.OffsetOf(thunk, 4, &at) && read(at, code, 4) &&
          std::memcmp(code, "\x8b\x1c\x24\xc3", 4) == 0) {
        return (add + Get(p + 7, 4)) & 0xffffffffu;
      }
    }
    // Tries every byte rather than decoding instructions; the check of the thunk's own bytes weeds
    // out chance matches.
    stream.Skip(1);
  }
  return 0;
}

// `layout->scan` must be set before the call, as it decides whether a GOT is looked for. Hands
// back the file offset and the stated number of the data directories for ScanExeFields.
bool ReadPeLayout(const ExeReader& read, uint64_t size, ExeLayout* layout, uint64_t* directories,
                  uint64_t* directory_count) {
  uint8_t dos[64];
  if (size < sizeof dos || !read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') {
    return false;
  }
  const uint64_t pe = Get(dos + 60, 4);
  // The signature and file header (24 bytes), then the 112 bytes of a 64-bit optional header that
  // precede its directories.
  uint8_t head[24 + 112];
  if (pe > size || size - pe < sizeof head || !read(pe, head, sizeof head)) return false;
  if (std::memcmp(head, "PE\0\0", 4) != 0) return false;
  const uint64_t machine = Get(head + 4, 2);
  const size_t sections = static_cast<size_t>(Get(head + 6, 2));
  const uint64_t optional_size = Get(head + 20, 2);
  const uint64_t magic = Get(head + 24, 2);
  if (!((machine == 0x14c && magic == 0x10b) || (machine == 0x8664 && magic == 0x20b))) {
    return false;
  }
  layout->x64 = magic == 0x20b;
  layout->image_base = layout->x64 ? Get(head + 24 + 24, 8) : Get(head + 24 + 28, 4);
  *directory_count = Get(head + 24 + (layout->x64 ? 108 : 92), 4);
  *directories = pe + 24 + (layout->x64 ? 112 : 96);
  // The section table starts where the optional header ends by its own stated size, which need not
  // be the usual one.
  const uint64_t table = pe + 24 + optional_size;
  if (sections == 0 || sections > kMaxSections || table > size || (size - table) / 40 < sections) {
    return false;
  }
  std::vector<uint8_t> headers(sections * 40);
  if (!read(table, headers.data(), headers.size())) return false;
  ExeSection dynamic;
  for (size_t s = 0; s < sections; ++s) {
    const uint8_t* h = headers.data() + s * 40;
    const uint64_t address = Get(h + 12, 4);
    uint64_t length = Get(h + 16, 4);
    const uint64_t offset = Get(h + 20, 4);
    const uint64_t characteristics = Get(h + 36, 4);
    if (length == 0 || offset > size) continue;
    // A section cut off by the end of the file keeps the part that is there.
    length = std::min(length, size - offset);
    // Either flag will do: marked as containing code, or as executable.
    const bool code = (characteristics & 0x20) || (characteristics & 0x20000000);
    layout->sections.push_back({offset, length, address, code});
    // The name fills all eight bytes of the field, so there is no terminating zero to compare.
    if (std::memcmp(h, ".dynamic", 8) == 0) dynamic = layout->sections.back();
  }
  // A 32-bit PE file made from a position-independent ELF one (as EFI programs are)
  // has code whose [register + displacement] operands count from a GOT, as in an ELF
  // file: the DT_PLTGOT entry of the dynamic section it keeps, or else where the first
  // fetch of the program counter into ebx points.
  if (layout->scan >= 4 && !layout->x64) {
    // Stays 0 when no GOT is found, and ScanCode then marks no based operands.
    uint64_t got = 0;
    if (dynamic.size) {
      constexpr uint64_t kPltGot = 3;
      const uint64_t count = std::min<uint64_t>(dynamic.size / 8, 1024);
      std::vector<uint8_t> entries(static_cast<size_t>(count * 8));
      if (count && read(dynamic.offset, entries.data(), entries.size())) {
        // Entries are pairs of tag and value, four bytes each; a tag of 0 ends the list.
        for (uint64_t k = 0; k < count && Get(entries.data() + 8 * k, 4) != 0; ++k) {
          if (Get(entries.data() + 8 * k, 4) == kPltGot) {
            got = Get(entries.data() + 8 * k + 4, 4);
            break;
          }
        }
      }
    }
    // Searches the code sections only while the dynamic section has given nothing, and stops at
    // the first hit.
    for (size_t s = 0; s < layout->sections.size() && got == 0; ++s) {
      if (layout->sections[s].code) got = PicBase(read, *layout, layout->sections[s]);
    }
    for (ExeSection& section : layout->sections) {
      if (section.code) section.base = got;
    }
  }
  return true;
}

// Sorts the sections by file offset and refuses overlaps, so that an offset belongs to one section
// at most. One covering 0x400 to 0x5ff allows the next to start at 0x600 but not at 0x5ff. A file
// without sections is refused too.
bool SectionsValid(ExeLayout* layout) {
  std::sort(layout->sections.begin(), layout->sections.end(),
            [](const ExeSection& a, const ExeSection& b) { return a.offset < b.offset; });
  for (size_t s = 1; s < layout->sections.size(); ++s) {
    const ExeSection& before = layout->sections[s - 1];
    if (layout->sections[s].offset < before.offset + before.size) return false;
  }
  return !layout->sections.empty();
}

// Decodes a code section front to back and marks its relative fields.
// `based`: its [register + displacement] operands count from the section's base (the
// GOT, in 32-bit position-independent code).
bool ScanCode(const ExeReader& read, const ExeSection& section, bool x64, bool based,
              FieldMap* fields) {
  Stream stream(read, section.offset, section.size);
  while (!stream.AtEnd()) {
    const uint8_t* code;
    size_t available;
    // Sixteen bytes cover the longest instruction; near the section's end fewer come back, and the
    // decoder handles the shortage.
    if (!stream.Peek(16, &code, &available)) return false;
    int relative_at, based_at;
    const int length = DecodeInstruction(code, available, x64, &relative_at, &based_at);
    if (relative_at) {
      // Mark may refuse a field that overlaps one from a relocation table; that is expected, and
      // its answer is ignored.
      fields->Mark(stream.pos() + static_cast<uint64_t>(relative_at), FieldKind::kRelative);
    }
    if (based && based_at) {
      fields->Mark(stream.pos() + static_cast<uint64_t>(based_at), FieldKind::kBased);
    }
    // The length is at least 1, so the loop always moves on.
    stream.Skip(static_cast<uint64_t>(length));
  }
  return true;
}

// A field at an RVA that a relocation names, if it lies in the file.
void MarkAt(const ExeLayout& layout, uint64_t rva, FieldKind kind, FieldMap* fields) {
  uint64_t offset;
  if (layout.OffsetOf(rva, 4, &offset)) fields->Mark(offset, kind);
}

void ScanPeRelocations(const ExeReader& read, const ExeLayout& layout, uint64_t rva,
                       uint64_t length, FieldMap* fields) {
  uint64_t start;
  if (!layout.OffsetOf(rva, 0, &start)) return;
  // Limits the stated length to what the file has left after the start.
  length = std::min(length, fields->size() - start);
  Stream stream(read, start, length);
  while (!stream.AtEnd()) {
    const uint8_t* p;
    size_t n;
    if (!stream.Peek(8, &p, &n) || n < 8) return;
    const uint64_t page = Get(p, 4), block = Get(p + 4, 4);
    if (block < 8) return;
    stream.Skip(8);
    // The block size includes its 8-byte header, so a block of 12 holds two entries.
    for (uint64_t k = 0; k < (block - 8) / 2 && !stream.AtEnd(); ++k) {
      if (!stream.Peek(2, &p, &n) || n < 2) return;
      const uint64_t entry = Get(p, 2);
      stream.Skip(2);
      // The top four bits are the type, the rest an offset in the page: 0x3018 is type 3 at 0x018.
      // Types 3 and 10 are the 32-bit and 64-bit addresses; for the latter the low four bytes are
      // marked. Others, such as the padding of type 0, are passed over.
      const uint64_t type = entry >> 12;
      if (type == 3 || type == 10)
        MarkAt(layout, page + (entry & 0xfff), FieldKind::kAbsolute, fields);
    }
  }
}

// x64 exception table: begin, end and unwind RVAs of each function.
void ScanPeExceptions(const ExeReader& read, const ExeLayout& layout, uint64_t rva, uint64_t length,
                      FieldMap* fields) {
  uint64_t start;
  if (!layout.OffsetOf(rva, 0, &start)) return;
  // Whole records of three four-byte fields only; a remainder is left unmarked.
  length = std::min(length, fields->size() - start) / 12 * 12;
  for (uint64_t at = start; at < start + length; at += 4) fields->Mark(at, FieldKind::kBased);
  (void)read;
}

// The export directory: its table RVAs, and the RVAs of the functions and of the
// names it exports (based on 0: the fields lie outside code).
void ScanPeExports(const ExeReader& read, const ExeLayout& layout, uint64_t rva, FieldMap* fields) {
  uint64_t start;
  uint8_t head[40];
  if (!layout.OffsetOf(rva, sizeof head, &start) || !read(start, head, sizeof head)) return;
  // The module name, then the tables of functions, names and ordinals. The ordinal table's own
  // entries are 16 bits wide and hold no addresses, so it is not walked below.
  for (uint64_t at : {12, 28, 32, 36}) fields->Mark(start + at, FieldKind::kBased);
  const auto table = [&](uint64_t table_rva, uint64_t count) {
    uint64_t offset;
    // Limits the count by the file size before it is multiplied; a table that still does not fit
    // in a section is skipped whole.
    count = std::min<uint64_t>(count, fields->size() / 4);
    if (!layout.OffsetOf(table_rva, 4 * count, &offset)) return;
    for (uint64_t k = 0; k < count; ++k) fields->Mark(offset + 4 * k, FieldKind::kBased);
  };
  table(Get(head + 28, 4), Get(head + 20, 4));
  table(Get(head + 32, 4), Get(head + 24, 4));
}

// Whether a section begins as a frame table (.eh_frame) does: a CIE of version 1 with
// an augmentation string.
bool IsFrameTable(const ExeReader& read, const ExeSection& section) {
  uint8_t head[10];
  if (section.size < sizeof head || !read(section.offset, head, sizeof head)) return false;
  const uint64_t length = Get(head, 4);
  // Tests the four-byte length against the section, then the CIE id of 0, the version and the
  // first letter of the augmentation string.
  return length >= 8 && length <= section.size - 4 && Get(head + 4, 4) == 0 && head[8] == 1 &&
         head[9] == 'z';
}

void ScanElfRelocations(const ExeReader& read, const ExeLayout& layout, uint64_t offset,
                        uint64_t length, bool rela, FieldMap* fields) {
  const bool wide = layout.x64;
  // An entry has an address, an info word and, for rela, an addend: 24 or 16 bytes in 64-bit
  // files, 12 or 8 in 32-bit ones.
  const uint64_t entry = (wide ? 8 : 4) * (rela ? 3 : 2);
  Stream stream(read, offset, length / entry * entry);
  // R_X86_64_RELATIVE and R_386_RELATIVE: the field holds an address.
  constexpr uint64_t kRelative = 8;
  while (!stream.AtEnd()) {
    const uint8_t* p;
    size_t n;
    if (!stream.Peek(static_cast<size_t>(entry), &p, &n) || n < entry) return;
    const uint64_t where = stream.pos();
    const uint64_t target = Get(p, wide ? 8 : 4);
    const uint64_t info = Get(p + (wide ? 8 : 4), wide ? 8 : 4);
    const uint64_t type = wide ? (info & 0xffffffff) : (info & 0xff);
    // The entry's own address is marked for every type of relocation, but its addend and the place
    // it names only for the relative type.
    fields->Mark(where, FieldKind::kAbsolute);
    if (type == kRelative) {
      if (rela) fields->Mark(where + (wide ? 16 : 8), FieldKind::kAbsolute);
      MarkAt(layout, target, FieldKind::kAbsolute, fields);
    }
    stream.Skip(entry);
  }
}

}  // namespace

// A quick test on the first bytes. For ELF it needs 20 of them, up to the end of the machine
// field; for PE it sees only the "MZ", so ReadExeLayout may still refuse the file.
bool LooksLikeExe(const void* head, size_t size) {
  const auto* p = static_cast<const uint8_t*>(head);
  if (size >= 20 && std::memcmp(p,
                                "\x7f"
                                "ELF",
                                4) == 0) {
    const uint64_t machine = Get(p + 18, 2);
    return (p[4] == 2 && machine == 62) || (p[4] == 1 && machine == 3);
  }
  return size >= 2 && p[0] == 'M' && p[1] == 'Z';
}

bool ReadExeLayout(const ExeReader& read, uint64_t size, uint32_t scan, ExeLayout* layout) {
  *layout = ExeLayout();
  if (scan < kFirstScan || scan > kLatestScan || size > MaxExeSize(scan)) return false;
  uint64_t a = 0, b = 0;
  size_t c = 0, d = 0;
  // Each format is read into a layout of its own, so that a failed attempt leaves nothing behind
  // in `*layout`.
  ExeLayout elf, pe;
  elf.scan = pe.scan = scan;
  if (ReadElfLayout(read, size, &elf, &a, &c, &d) && SectionsValid(&elf)) {
    *layout = std::move(elf);
    return true;
  }
  if (ReadPeLayout(read, size, &pe, &a, &b) && SectionsValid(&pe)) {
    *layout = std::move(pe);
    return true;
  }
  return false;
}

// Expects the layout that ReadExeLayout made from the same bytes. Since Mark keeps the first of
// two overlapping fields, the order of the scans is part of the result and must be the same
// wherever the fields are computed.
bool ScanExeFields(const ExeReader& read, uint64_t size, const ExeLayout& layout,
                   FieldMap* fields) {
  *fields = FieldMap(size);
  // Relocations first: where they and the decoder disagree, the table is right.
  uint8_t magic[4];
  if (size < 4 || !read(0, magic, 4)) return false;
  if (magic[0] == 0x7f) {
    uint64_t shoff;
    size_t shnum, shentsize;
    ExeLayout ignored;
    // The headers are read again only for the places of their tables; the caller's layout, sorted
    // and checked, is the one used for addresses.
    ignored.scan = layout.scan;
    ElfTables tables;
    if (!ReadElfLayout(read, size, &ignored, &shoff, &shnum, &shentsize, &tables)) return false;
    ScanFrameIndex(read, tables.frame_index, fields);
    ScanFrames(read, tables.frames, fields);
    ScanSymbols(read, tables.symbols, layout.x64, fields);
    std::vector<uint8_t> table(shnum * shentsize);
    if (!read(shoff, table.data(), table.size())) return false;
    for (size_t s = 0; s < shnum; ++s) {
      const uint8_t* h = table.data() + s * shentsize;
      const uint64_t type = Get(h + 4, 4);
      constexpr uint64_t kRela = 4, kRel = 9;
      if (type != kRela && type != kRel) continue;
      const uint64_t offset = layout.x64 ? Get(h + 24, 8) : Get(h + 16, 4);
      const uint64_t length = layout.x64 ? Get(h + 32, 8) : Get(h + 20, 4);
      // A relocation table outside the file is skipped without failing the scan.
      if (offset > size || length > size - offset) continue;
      ScanElfRelocations(read, layout, offset, length, type == kRela, fields);
    }
  } else {
    uint64_t directories, count;
    ExeLayout ignored;
    ignored.scan = layout.scan;
    if (!ReadPeLayout(read, size, &ignored, &directories, &count)) return false;
    uint8_t table[16 * 8] = {};
    count = std::min<uint64_t>(count, 16);
    if (directories > size || size - directories < count * 8 ||
        (count && !read(directories, table, static_cast<size_t>(count * 8)))) {
      return false;
    }
    // Each directory is an address and a size, 8 bytes together, so number 5 (relocations) is at
    // 40, number 3 (exceptions) at 24 and number 0 (exports) at 0.
    if (count > 5) ScanPeRelocations(read, layout, Get(table + 40, 4), Get(table + 44, 4), fields);
    if (count > 3 && layout.x64) {
      ScanPeExceptions(read, layout, Get(table + 24, 4), Get(table + 28, 4), fields);
    }
    // Held back from lower scan numbers, whose set of fields must stay as it was for both sides of
    // a patch to agree.
    if (layout.scan >= 4) {
      if (count > 0 && Get(table + 4, 4) != 0) ScanPeExports(read, layout, Get(table, 4), fields);
      for (const ExeSection& section : layout.sections) {
        if (!section.code && IsFrameTable(read, section)) ScanFrames(read, section, fields);
      }
    }
  }
  for (const ExeSection& section : layout.sections) {
    // Comes last, so that a misread instruction cannot displace a field from the tables. A base of
    // 0 means that no GOT is known, and based operands are then not marked.
    if (section.code && !ScanCode(read, section, layout.x64, section.base != 0, fields)) {
      return false;
    }
  }
  return true;
}

}  // namespace vxpatch
