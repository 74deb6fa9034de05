// A minimal PE image: headers in the first 512 bytes, a code section at
// address 0x1000 and, with a version block, a resource section at 0x2000.
// No imports, no relocations (the image loads at its preferred base), no time
// stamp, so equal inputs give equal files.
#include "tools/pe/pe_writer.h"

namespace vx::pe {
namespace {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kCodeAddress = 0x1000;
constexpr uint32_t kResourceAddress = 0x2000;

uint32_t Align(uint32_t n, uint32_t to) { return (n + to - 1) / to * to; }

class Writer {
 public:
  void U8(uint32_t v) { bytes_.push_back(static_cast<char>(v & 0xFF)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void Bytes(std::string_view b) { bytes_.append(b); }
  void Name(std::string_view name) {
    name = name.substr(0, 8);
    bytes_.append(name).append(8 - name.size(), '\0');
  }
  void PadTo(size_t size) { bytes_.resize(size, '\0'); }
  size_t size() const { return bytes_.size(); }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// RT_VERSION / id 1 / language, then the data entry and the block.
std::string ResourceSection(std::string_view block, uint16_t language) {
  constexpr uint32_t kSubdirectory = 0x80000000;
  constexpr uint32_t kDataEntry = 72, kData = 88;
  Writer w;
  auto directory = [&w](uint32_t id, uint32_t target) {
    w.U32(0);  // characteristics
    w.U32(0);  // time stamp
    w.U32(0);  // major and minor version
    w.U16(0);  // named entries
    w.U16(1);  // id entries
    w.U32(id);
    w.U32(target);
  };
  directory(16, kSubdirectory | 24);
  directory(1, kSubdirectory | 48);
  directory(language, kDataEntry);
  w.U32(kResourceAddress + kData);
  w.U32(static_cast<uint32_t>(block.size()));
  w.U32(0);  // code page
  w.U32(0);  // reserved
  w.Bytes(block);
  return w.Take();
}

}  // namespace

std::string BuildPeImage(const ImageOptions& options, std::string_view version_block) {
  const bool wide = options.pe32_plus;
  // Programs return 0 from their entry point; libraries return TRUE from
  // DllMain, which on i386 is stdcall with three arguments.
  std::string code = !options.dll ? std::string("\x31\xC0\xC3", 3)              // xor eax,eax; ret
                     : wide       ? std::string("\xB8\x01\x00\x00\x00\xC3", 6)  // mov eax,1; ret
                                  : std::string("\xB8\x01\x00\x00\x00\xC2\x0C\x00", 8);  // ret 12
  std::string resources = version_block.empty()
                              ? std::string()
                              : ResourceSection(version_block, options.resource_language);
  const uint32_t code_raw = Align(static_cast<uint32_t>(code.size()), kFileAlignment);
  const uint32_t resource_raw = Align(static_cast<uint32_t>(resources.size()), kFileAlignment);
  const uint32_t sections = resources.empty() ? 1 : 2;
  const uint32_t image_size =
      resources.empty()
          ? kResourceAddress
          : kResourceAddress + Align(static_cast<uint32_t>(resources.size()), kSectionAlignment);

  Writer w;
  w.Bytes("MZ");
  w.PadTo(0x3C);
  w.U32(0x40);  // e_lfanew
  w.Bytes(std::string_view("PE\0\0", 4));

  w.U16(wide ? 0x8664 : 0x14C);  // machine: x86-64 or i386
  w.U16(sections);
  w.U32(0);                                    // time stamp
  w.U32(0);                                    // symbol table
  w.U32(0);                                    // symbols
  w.U16(wide ? 240 : 224);                     // optional header size
  uint32_t characteristics = 0x0001 | 0x0002;  // relocations stripped, executable
  characteristics |= wide ? 0x0020 : 0x0100;   // large addresses, or 32-bit machine
  if (options.dll) characteristics |= 0x2000;
  w.U16(characteristics);

  w.U16(wide ? 0x20B : 0x10B);
  w.U8(1);  // linker version
  w.U8(0);
  w.U32(code_raw);      // size of code
  w.U32(resource_raw);  // size of initialised data
  w.U32(0);             // size of uninitialised data
  w.U32(kCodeAddress);  // entry point
  w.U32(kCodeAddress);  // base of code
  if (wide) {
    w.U64(options.dll ? 0x180000000 : 0x140000000);
  } else {
    w.U32(kResourceAddress);  // base of data
    w.U32(options.dll ? 0x10000000 : 0x400000);
  }
  w.U32(kSectionAlignment);
  w.U32(kFileAlignment);
  w.U16(6);  // operating system version
  w.U16(0);
  w.U16(0);  // image version
  w.U16(0);
  w.U16(6);  // subsystem version
  w.U16(0);
  w.U32(0);  // Win32 version value
  w.U32(image_size);
  w.U32(kFileAlignment);                                        // size of headers
  w.U32(0);                                                     // checksum
  w.U16(2);                                                     // subsystem: Windows GUI
  w.U16(0);                                                     // DLL characteristics
  for (uint64_t size : {0x100000, 0x1000, 0x100000, 0x1000}) {  // stack and heap
    if (wide) {
      w.U64(size);
    } else {
      w.U32(static_cast<uint32_t>(size));
    }
  }
  w.U32(0);   // loader flags
  w.U32(16);  // data directories
  for (uint32_t i = 0; i < 16; ++i) {
    bool resource = i == 2 && !resources.empty();
    w.U32(resource ? kResourceAddress : 0);
    w.U32(resource ? static_cast<uint32_t>(resources.size()) : 0);
  }

  w.Name(".text");
  w.U32(static_cast<uint32_t>(code.size()));
  w.U32(kCodeAddress);
  w.U32(code_raw);
  w.U32(kFileAlignment);  // raw data offset
  w.U32(0);               // relocations
  w.U32(0);               // line numbers
  w.U32(0);               // counts of both
  w.U32(0x60000020);      // code, executable, readable
  if (!resources.empty()) {
    w.Name(".rsrc");
    w.U32(static_cast<uint32_t>(resources.size()));
    w.U32(kResourceAddress);
    w.U32(resource_raw);
    w.U32(kFileAlignment + code_raw);
    w.U32(0);
    w.U32(0);
    w.U32(0);
    w.U32(0x40000040);  // initialised data, readable
  }

  w.PadTo(kFileAlignment);
  w.Bytes(code);
  w.PadTo(kFileAlignment + code_raw);
  w.Bytes(resources);
  w.PadTo(kFileAlignment + code_raw + resource_raw);
  return w.Take();
}

}  // namespace vx::pe
