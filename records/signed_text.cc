/*
 * Splits a signed text into its covered bytes and a parsed trailer, and writes the pieces that go
 * into one: binding lines, the signed prefix and expiry times. ReadSignedText cuts off the
 * signature line through WithoutSignatureLine, decodes the signature, then walks the covered lines
 * and hands those with a known key to ParseBinding, ParseDecimal or ParseExpiryText. It only
 * parses: no signature is verified and no expiry is compared with a clock here.
 */
#include "records/signed_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/text.h"
#include "records/checksum_text.h"
#include "records/signature_text.h"

namespace vx {
namespace {

// Read in both directions, word to role and role to word. A FileRole without a row gets an empty
// word from FileRoleWord, and ParseBinding refuses a line written with it.
constexpr struct {
  FileRole role;
  std::string_view word;
  std::string_view name;
} kRoles[] = {
    {FileRole::kUpdater, "updater", "the updater"},
    {FileRole::kStub, "stub", "the stub"},
    {FileRole::kEngine, "engine", "the patch engine"},
    {FileRole::kConfiguration, "configuration", "a configuration file"},
    {FileRole::kPatchArchive, "patch", "a patch archive"},
    {FileRole::kOptionalPackage, "package", "an optional package"},
    {FileRole::kTalkTable, "talktable", "a talk table"},
};

constexpr std::string_view kBindKey = "bind=";
constexpr std::string_view kReleaseKey = "release=";
constexpr std::string_view kExpiresKey = "expires=";
// Enough for any release number a clock or a person gives, and still exact
// as a decimal text of at most 18 digits.
constexpr uint64_t kMaxRelease = 999999999999999999ULL;
constexpr int64_t kMaxExpiry = 253402300799;  // 9999-12-31T23:59:59Z

bool ParseRole(std::string_view word, FileRole* role) {
  for (const auto& entry : kRoles) {
    if (entry.word == word) {
      *role = entry.role;
      return true;
    }
  }
  return false;
}

// Digits only, no sign or blank; leading zeros pass, so "007" gives 7. The limit of 18 digits
// keeps n below 10^18, so the loop cannot overflow 64 bits. On failure `value` is unchanged.
bool ParseDecimal(std::string_view text, uint64_t max, uint64_t* value) {
  if (text.empty() || text.size() > 18) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > max) return false;
  *value = n;
  return true;
}

// "<role> <name> <size> <md5>", single blanks.
bool ParseBinding(std::string_view text, FileBinding* binding) {
  std::string_view parts[4];
  // The first three parts end at a blank and the fourth takes all that is left. A blank at
  // position 0 means an empty part, so two blanks in a row or a missing checksum fail.
  for (int i = 0; i < 4; ++i) {
    size_t blank = i < 3 ? text.find(' ') : text.size();
    if (blank == std::string_view::npos || blank == 0) return false;
    parts[i] = text.substr(0, blank);
    text.remove_prefix(i < 3 ? blank + 1 : blank);
  }
  if (parts[3].find(' ') != std::string_view::npos || parts[3].size() != 32) return false;
  // The comma expression yields true, which lets the name be assigned inside the && chain. A later
  // failure leaves `binding` partly filled; ReadSignedText then drops it.
  return ParseRole(parts[0], &binding->role) && (binding->name = LowerAscii(parts[1]), true) &&
         ParseDecimal(parts[2], kMaxRelease, &binding->size) &&
         ParseChecksumText(parts[3], &binding->md5);
}

// Civil date and time of a moment, UTC.
struct Civil {
  int year;
  unsigned month, day;
  int64_t hour, minute, second;
};

// Splits at midnight UTC: 90061 is day 1 (1970-01-02) with 3661 seconds left, which gives
// 01:01:01.
Civil ToCivil(int64_t unix_seconds) {
  using namespace std::chrono;
  const sys_seconds moment{seconds{unix_seconds}};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const int64_t rest = (moment - day).count();
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          rest / 3600,
          rest / 60 % 60,
          rest % 60};
}

}  // namespace

std::string_view FileRoleWord(FileRole role) {
  for (const auto& entry : kRoles) {
    if (entry.role == role) return entry.word;
  }
  return "";
}

std::string_view FileRoleName(FileRole role) {
  for (const auto& entry : kRoles) {
    if (entry.role == role) return entry.name;
  }
  return "";
}

// ParseBinding reads this line back only if the name holds no blank: "a b" would shift the size
// and checksum into the wrong parts.
std::string BindingLine(const FileBinding& binding) {
  return std::string(kBindKey) + std::string(FileRoleWord(binding.role)) + " " +
         LowerAscii(binding.name) + " " + std::to_string(binding.size) + " " +
         ChecksumText(binding.md5, false) + "\n";
}

std::string SignedTextPrefix(std::string_view published) {
  std::string prefix("vxm2 signed text");
  // Pushed separately because a zero inside the literal would end the string there. For "A.txt"
  // the prefix is 16 + 1 + 5 + 1 = 23 bytes.
  prefix.push_back('\0');
  prefix += LowerAscii(published);
  prefix.push_back('\0');
  return prefix;
}

std::string_view WithoutSignatureLine(std::string_view text) {
  std::string_view body = text;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  // Line ends were dropped only to find the last line; the result is cut from `text` and keeps the
  // newline before the signature. "a=1\nsignature=ab\n" gives the four bytes "a=1\n".
  const size_t line = body.rfind('\n');
  const size_t start = line == std::string_view::npos ? 0 : line + 1;
  if (body.substr(start).rfind(kSignatureLineKey, 0) != 0) return text;
  return text.substr(0, start);
}

bool ReadSignedText(std::string_view text, std::string_view* covered, SignedTextTrailer* trailer,
                    std::string* problem) {
  const std::string_view body = WithoutSignatureLine(text);
  // Equal sizes mean that nothing was cut off, as a signature line has at least the length of its
  // key.
  if (body.size() == text.size()) {
    *problem = "it carries no signature";
    return false;
  }
  std::string_view line = TrimWhiteSpace(text.substr(body.size()));
  line.remove_prefix(sizeof kSignatureLineKey - 1);
  // Collected locally, so `covered` and `trailer` stay untouched unless the whole text parses.
  SignedTextTrailer read;
  if (!ParseSignatureText(line, &read.signature)) {
    *problem = "its signature line is malformed";
    return false;
  }

  bool has_release = false, has_expiry = false;
  size_t start = 0;
  while (start < body.size()) {
    // The last line may lack a newline; `start` then passes the end and the loop stops. A carriage
    // return is dropped for parsing only and stays in the covered bytes.
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view l = body.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    start = end + 1;
    // Keys count at the start of any covered line, not just near the end; lines with other keys
    // are skipped. Bindings may repeat and keep their order.
    if (l.rfind(kBindKey, 0) == 0) {
      FileBinding binding;
      if (!ParseBinding(l.substr(kBindKey.size()), &binding)) {
        *problem = "it holds a malformed binding line";
        return false;
      }
      read.bindings.push_back(std::move(binding));
    } else if (l.rfind(kReleaseKey, 0) == 0) {
      // A second release line fails here with the same message as a malformed one.
      if (has_release || !ParseDecimal(l.substr(kReleaseKey.size()), kMaxRelease, &read.release)) {
        *problem = "its release number is malformed";
        return false;
      }
      has_release = true;
    } else if (l.rfind(kExpiresKey, 0) == 0) {
      if (has_expiry || !ParseExpiryText(l.substr(kExpiresKey.size()), &read.expires)) {
        *problem = "its expiry is malformed";
        return false;
      }
      has_expiry = true;
    }
  }
  if (!has_release || !has_expiry) {
    *problem = has_release ? "it carries no expiry" : "it carries no release number";
    return false;
  }
  *covered = body;
  *trailer = std::move(read);
  return true;
}

std::string ExpiryText(int64_t unix_seconds) {
  // The clamp keeps the year at four digits, the one width that ParseExpiryText accepts.
  const Civil c = ToCivil(std::clamp<int64_t>(unix_seconds, 0, kMaxExpiry));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", c.year, c.month, c.day,
                static_cast<long long>(c.hour), static_cast<long long>(c.minute),
                static_cast<long long>(c.second));
  return text;
}

bool ParseExpiryText(std::string_view text, int64_t* unix_seconds) {
  // Exactly "YYYY-MM-DDTHH:MM:SSZ".
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) return false;
  // Once this loop passes, each 'd' position holds a digit, which `number` relies on because it
  // does no checks of its own.
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  auto number = [&](size_t at, size_t count) {
    int n = 0;
    for (size_t i = at; i < at + count; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  using namespace std::chrono;
  const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                            day{static_cast<unsigned>(number(8, 2))}};
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // date.ok() refuses days such as 2023-02-29, and a leap second (:60) is refused too.
  // 1970-01-02T01:01:01Z gives 86400 + 3600 + 60 + 1 = 90061.
  if (!date.ok() || date.year() < year{1970} || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  *unix_seconds =
      sys_days{date}.time_since_epoch() / seconds{1} + hour * 3600 + minute * 60 + second;
  return true;
}

// Seconds are cut off, not rounded: 12:00:59 shows as 12:00.
std::string ShownExpiry(int64_t unix_seconds) {
  const Civil c = ToCivil(std::clamp<int64_t>(unix_seconds, 0, kMaxExpiry));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld UTC", c.year, c.month, c.day,
                static_cast<long long>(c.hour), static_cast<long long>(c.minute));
  return text;
}

std::string ChecksumTextValue(std::string_view text) {
  text = TrimWhiteSpace(text);
  // The first trim removes blank lines at the top, so the first line with content is taken; the
  // second removes a carriage return before the newline. Without a newline the whole text is used.
  return std::string(TrimWhiteSpace(text.substr(0, text.find('\n'))));
}

}  // namespace vx
