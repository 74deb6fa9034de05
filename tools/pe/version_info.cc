// The VS_VERSIONINFO block, laid out as Windows' resource compiler does:
// every node starts on a 32-bit boundary of the block, its wLength covers the
// node and its children but not the padding behind it, and text values count
// UTF-16 units including the terminating NUL.
#include <cstdio>

#include "tools/pe/pe_writer.h"

namespace vx::pe {
namespace {

void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8 & 0xFF));
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Pad4(std::string* out) {
  while (out->size() % 4) out->push_back('\0');
}

// UTF-8 to NUL-terminated UTF-16LE; a malformed sequence becomes U+FFFD.
std::string Utf16z(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t extra = lead < 0x80       ? 0
                   : lead >> 5 == 6  ? 1
                   : lead >> 4 == 14 ? 2
                   : lead >> 3 == 30 ? 3
                                     : 4;
    uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    bool ok = extra < 4 && extra < text.size() - i;
    for (size_t k = 1; ok && k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      c = c << 6 | (next & 0x3F);
    }
    if (!ok || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      c = 0xFFFD;
      extra = 0;
    }
    i += extra + 1;
    if (c >= 0x10000) {
      Put16(&out, 0xD800 + ((c - 0x10000) >> 10));
      Put16(&out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      Put16(&out, c);
    }
  }
  Put16(&out, 0);
  return out;
}

// One node. `children` are complete nodes, each starting 32-bit aligned
// relative to the start of the string (so relative to the node's own start).
std::string Node(std::string_view key, bool text, std::string_view value, uint16_t value_length,
                 const std::vector<std::string>& children = {}) {
  std::string node(6, '\0');
  node += Utf16z(key);
  Pad4(&node);
  node += value;
  for (const std::string& child : children) {
    Pad4(&node);
    node += child;
  }
  std::string header;
  Put16(&header, static_cast<uint32_t>(node.size()));
  Put16(&header, value_length);
  Put16(&header, text ? 1 : 0);
  node.replace(0, 6, header);
  return node;
}

uint32_t High(const std::array<uint16_t, 4>& v) { return uint32_t{v[0]} << 16 | v[1]; }
uint32_t Low(const std::array<uint16_t, 4>& v) { return uint32_t{v[2]} << 16 | v[3]; }

}  // namespace

bool ParseVersionNumbers(std::string_view text, std::array<uint16_t, 4>* numbers) {
  std::array<uint16_t, 4> parsed{};
  size_t part = 0;
  uint32_t value = 0;
  bool digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<uint32_t>(c - '0');
      if (value > 0xFFFF) return false;
      digits = true;
    } else if (c == '.' && digits && part < 3) {
      parsed[part++] = static_cast<uint16_t>(value);
      value = 0;
      digits = false;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  parsed[part] = static_cast<uint16_t>(value);
  *numbers = parsed;
  return true;
}

std::string BuildVersionBlock(const VersionInfo& info) {
  std::string fixed;
  Put32(&fixed, 0xFEEF04BD);  // signature
  Put32(&fixed, 0x00010000);  // structure version 1.0
  Put32(&fixed, High(info.file_version));
  Put32(&fixed, Low(info.file_version));
  Put32(&fixed, High(info.product_version));
  Put32(&fixed, Low(info.product_version));
  Put32(&fixed, 0x3F);              // flags mask
  Put32(&fixed, 0);                 // flags
  Put32(&fixed, 0x40004);           // VOS_NT_WINDOWS32
  Put32(&fixed, info.dll ? 2 : 1);  // VFT_DLL or VFT_APP
  Put32(&fixed, 0);                 // subtype
  Put32(&fixed, 0);                 // date, high
  Put32(&fixed, 0);                 // date, low

  std::vector<std::string> strings;
  for (const auto& [name, value] : info.strings) {
    std::string text = Utf16z(value);
    strings.push_back(Node(name, true, text, static_cast<uint16_t>(text.size() / 2)));
  }
  char table_key[9];
  std::snprintf(table_key, sizeof table_key, "%04X%04X", info.language, info.code_page);
  std::string table = Node(table_key, true, {}, 0, strings);

  std::string translation;
  Put16(&translation, info.language);
  Put16(&translation, info.code_page);
  std::string var = Node("Translation", false, translation, 4);

  return Node(
      "VS_VERSION_INFO", false, fixed, static_cast<uint16_t>(fixed.size()),
      {Node("StringFileInfo", true, {}, 0, {table}), Node("VarFileInfo", true, {}, 0, {var})});
}

}  // namespace vx::pe
