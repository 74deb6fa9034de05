// Queries on a VS_VERSIONINFO block. The block is a tree of nodes, each:
//   WORD wLength (the node with its children), WORD wValueLength, WORD wType
//   (1: text, the value length counts UTF-16 units; 0: binary, it counts bytes),
//   the NUL-terminated UTF-16LE key, padding to 32 bits, the value, padding to
//   32 bits, then the children up to wLength.
// Alignment is relative to the start of the block.
#include <algorithm>
#include <cstring>

#include "platform/posix/version_block.h"

namespace vx::platform::posix {

bool MemorySource::ReadAt(uint64_t offset, void* out, size_t size) {
  if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
  if (size > 0) std::memcpy(out, bytes_.data() + offset, size);
  return true;
}

namespace {

constexpr size_t kNodeHeader = 6;
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedSize = 52;  // VS_FIXEDFILEINFO

// The caller has checked that the bytes exist.
uint16_t Word(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t Dword(std::string_view b, size_t at) {
  return Word(b, at) | static_cast<uint32_t>(Word(b, at + 2)) << 16;
}

size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | c >> 6));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | c >> 12));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | c >> 18));
    out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// UTF-16LE units in [at, end) up to the first NUL, as UTF-8; a lone surrogate
// becomes U+FFFD. Sets *terminated when a NUL was found and *next behind it.
std::string DecodeUtf16(std::string_view b, size_t at, size_t end, bool* terminated = nullptr,
                        size_t* next = nullptr) {
  std::string out;
  bool found_nul = false;
  while (at + 2 <= end) {
    uint32_t c = Word(b, at);
    at += 2;
    if (c == 0) {
      found_nul = true;
      break;
    }
    if (c >= 0xD800 && c < 0xDC00 && at + 2 <= end && Word(b, at) >= 0xDC00 &&
        Word(b, at) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (Word(b, at) - 0xDC00);
      at += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(c, &out);
  }
  if (terminated) *terminated = found_nul;
  if (next) *next = at;
  return out;
}

bool SameKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

struct Node {
  size_t end = 0;  // one past the node's last byte
  uint16_t value_length = 0;
  std::string key;
  size_t value = 0;     // offset of the value
  size_t children = 0;  // offset of the first child
};

// The node at `at`, which must end by `limit` (its parent's end). A node that
// claims more than its parent holds is damaged (a truncated file, typically):
// a walk that meets it stops there.
bool ReadNode(std::string_view b, size_t at, size_t limit, Node* node) {
  if (at > limit || limit - at < kNodeHeader) return false;
  uint16_t length = Word(b, at);
  if (length < kNodeHeader || length > limit - at) return false;
  node->end = at + length;
  node->value_length = Word(b, at + 2);
  uint16_t type = Word(b, at + 4);
  bool terminated = false;
  size_t after_key = 0;
  node->key = DecodeUtf16(b, at + kNodeHeader, node->end, &terminated, &after_key);
  if (!terminated) return false;
  node->value = std::min(node->end, Align4(after_key));
  size_t value_bytes = type == 1 ? size_t{node->value_length} * 2 : node->value_length;
  node->children = std::min(node->end, Align4(node->value + value_bytes));
  return true;
}

// Walks from the root along the parts of `path`. Each step moves forward by at
// least one node header, so the walk ends within the block's size.
bool FindNode(std::string_view b, std::string_view path, Node* found, bool* is_root) {
  Node node;
  if (!ReadNode(b, 0, b.size(), &node)) return false;
  *is_root = true;
  while (!path.empty()) {
    size_t cut = path.find('\\');
    std::string_view part = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    if (part.empty()) continue;
    Node child;
    size_t at = node.children;
    bool matched = false;
    while (!matched && at < node.end) {
      if (!ReadNode(b, at, node.end, &child)) return false;
      matched = SameKey(child.key, part);
      at = Align4(child.end);
    }
    if (!matched) return false;
    node = std::move(child);
    *is_root = false;
  }
  *found = std::move(node);
  return true;
}

// The bytes of a node's value that the block really holds.
size_t ValueBytes(const Node& node, size_t unit) {
  return std::min(size_t{node.value_length} * unit, node.end - node.value);
}

}  // namespace

bool BlockFixedVersion(std::string_view block, FixedFileVersion* out) {
  Node root;
  bool is_root = false;
  if (!FindNode(block, "\\", &root, &is_root)) return false;
  if (ValueBytes(root, 1) < kFixedSize || Dword(block, root.value) != kFixedSignature) return false;
  out->file_version_ms = Dword(block, root.value + 8);
  out->file_version_ls = Dword(block, root.value + 12);
  out->product_version_ms = Dword(block, root.value + 16);
  out->product_version_ls = Dword(block, root.value + 20);
  return true;
}

bool BlockTranslation(std::string_view block, uint16_t* language, uint16_t* code_page) {
  Node node;
  bool is_root = false;
  if (!FindNode(block, "\\VarFileInfo\\Translation", &node, &is_root)) return false;
  if (ValueBytes(node, 1) < 4) return false;
  *language = Word(block, node.value);
  *code_page = Word(block, node.value + 2);
  return true;
}

bool BlockString(std::string_view block, std::string_view path, std::string* value) {
  Node node;
  bool is_root = true;
  if (!FindNode(block, path, &node, &is_root) || is_root) return false;
  // Counted in UTF-16 units whatever the node's type says: some writers mark
  // strings as binary, and the text stops at its NUL anyway.
  *value = DecodeUtf16(block, node.value, node.value + ValueBytes(node, 2));
  return true;
}

}  // namespace vx::platform::posix
