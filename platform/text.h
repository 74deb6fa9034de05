// Text helpers for the game's names, keys and words. Names compare without
// regard to case for the ASCII letters only; every other byte (UTF-8
// sequences included) compares exactly, which keeps multibyte text intact.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vx {

constexpr char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = FoldAscii(c);
  return lower;
}

constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// The value of a hexadecimal digit (either case), or -1.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the first 2 * size digits of `digits` (either case) into `out`; false,
// with `out` untouched, when there are fewer or one is not a digit.
inline bool ParseHexBytes(std::string_view digits, uint8_t* out, size_t size) {
  if (digits.size() < 2 * size) return false;
  for (size_t i = 0; i < 2 * size; ++i) {
    if (HexDigitValue(digits[i]) < 0) return false;
  }
  for (size_t i = 0; i < size; ++i) {
    out[i] =
        static_cast<uint8_t>(HexDigitValue(digits[2 * i]) * 16 + HexDigitValue(digits[2 * i + 1]));
  }
  return true;
}

// Bytes as hexadecimal digits, lower case unless asked.
inline std::string HexText(const uint8_t* data, size_t size, bool upper_case = false) {
  const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    text.push_back(digits[data[i] >> 4]);
    text.push_back(digits[data[i] & 15]);
  }
  return text;
}

// Blank, tab, carriage return, line feed, vertical tab, form feed.
constexpr bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The text without white space at either end.
constexpr std::string_view TrimWhiteSpace(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The text with every occurrence of `what` replaced by `with`, left to right;
// a replacement is not searched again. An empty `what` changes nothing.
inline std::string ReplaceAll(std::string text, std::string_view what, std::string_view with) {
  if (what.empty()) return text;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// The leading decimal number of a text as the C library reads it (blanks and a
// sign first, 0 without digits), held within int.
inline int LeadingInt(std::string_view text) {
  const std::string copy(text);  // strtoll needs the terminating NUL
  const long long value = std::strtoll(copy.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, -2147483647LL - 1, 2147483647LL));
}

}  // namespace vx
