/*
 * Builds the engine's error values and makes their text fit to print. Fail joins code, message and
 * path into one line and runs it through Printable, which copies printable ASCII and well-formed
 * UTF-8 and hex-escapes the rest. Detail cuts the code off again, so it relies on the exact prefix
 * that Fail writes.
 */
#include "vxpatch/errors.h"

#include <cstring>

namespace vxpatch {

namespace {

// The length of the UTF-8 sequence at text[at], or 0 when none starts there (RFC 3629:
// no overlong forms, no surrogates, nothing beyond U+10FFFF).
size_t Utf8Length(std::string_view text, size_t at) {
  // Past the end this yields 0, which is below every lower bound passed to continues, so a
  // sequence cut short fails without a length test of its own.
  const auto byte = [&](size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  const auto continues = [&](size_t i, unsigned low = 0x80, unsigned high = 0xbf) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(0);
  if (lead >= 0xc2 && lead <= 0xdf) return continues(1) ? 2 : 0;
  if (lead == 0xe0) return continues(1, 0xa0) && continues(2) ? 3 : 0;
  if (lead == 0xed) return continues(1, 0x80, 0x9f) && continues(2) ? 3 : 0;
  if (lead >= 0xe1 && lead <= 0xef) return continues(1) && continues(2) ? 3 : 0;
  if (lead == 0xf0) return continues(1, 0x90) && continues(2) && continues(3) ? 4 : 0;
  if (lead >= 0xf1 && lead <= 0xf3) return continues(1) && continues(2) && continues(3) ? 4 : 0;
  if (lead == 0xf4) return continues(1, 0x80, 0x8f) && continues(2) && continues(3) ? 4 : 0;
  return 0;
}

void PutEscaped(std::string* out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  *out += "\\x";
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 15]);
}

}  // namespace

Status Fail(Error code, std::string_view what, std::string_view path) {
  Status status;
  status.code = code;
  status.path = std::string(path);
  std::string text = "vxpatch: ept" + std::to_string(static_cast<uint32_t>(code)) + " ";
  text += what;
  if (!path.empty()) {
    text += ": ";
    text += path;
  }
  status.text = Printable(text);
  return status;
}

std::string WithErrno(std::string_view what, int error) {
  std::string text(what);
  text += " (";
  text += std::strerror(error);
  text += ")";
  return text;
}

std::string_view Detail(const Status& status) {
  const std::string_view text = status.text;
  // In "vxpatch: ept12 cannot read" the space after 12 is found and "cannot read" remains. Without
  // "ept" both searches give npos and the whole text comes back. The view points into status.text,
  // so the status must outlive it.
  const size_t head = text.find(' ', text.find("ept"));
  return head == std::string_view::npos ? text : text.substr(head + 1);
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      out.push_back(text[i++]);
      continue;
    }
    const size_t length = byte < 0x80 ? 0 : Utf8Length(text, i);
    // U+0080..U+009F are the C1 controls (0xc2 0x80 .. 0xc2 0x9f).
    const bool c1 = length == 2 && byte == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
    if (length && !c1) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // A stray byte is escaped alone and the scan resumes at the next one: 0xff followed by "A"
      // gives \xff and then A.
      for (size_t k = 0; k < (c1 ? 2 : 1); ++k) PutEscaped(&out, text[i++]);
    }
  }
  return out;
}

}  // namespace vxpatch
