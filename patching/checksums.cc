/*
 * Hashes files with MD5 and uses the digests to check a file against an expected value, to log
 * details of the file being patched, and to recognise particular builds of two executables. The
 * hashing goes through one block-wise helper, whose failure becomes a zero result and a fixed
 * text. The build checks pass bare file names, whereas the patched-file report joins its name to
 * the install folder.
 */
#include "patching/checksums.h"

#include <vector>

#include "diagnostics/language.h"
#include "diagnostics/log.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/text.h"
#include "records/checksum_text.h"
#include "records/installation_context.h"

namespace vx {
namespace {

constexpr size_t kBlockSize = 16384;

// The MD5 of a file, read in 16 KiB blocks; false when it cannot be opened or read.
bool DigestFile(std::string_view path, platform::Md5Digest* digest) {
  // The digest is written only on success; an empty file succeeds with the MD5 of no data.
  auto file = platform::Files().Open(path, platform::OpenMode::kRead);
  if (!file) return false;
  auto md5 = platform::Digest().NewMd5();
  std::vector<unsigned char> block(kBlockSize);
  for (;;) {
    int64_t n = file->Read(block.data(), block.size());
    if (n < 0) return false;
    if (n == 0) break;
    // Only the n bytes just read count, since a short read leaves older bytes behind them: 40000
    // bytes read in full blocks arrive as 16384, 16384 and 7232.
    md5->Update(block.data(), static_cast<size_t>(n));
  }
  *digest = md5->Final();
  return true;
}

}  // namespace

std::string g_CurrentPatchedFile;

int VerifyFileChecksum(std::string_view path, std::string_view expected, std::string* out) {
  platform::Md5Digest wanted{};
  // This return leaves *out unwritten, so a caller must not read a digest from it.
  if (!ParseChecksumText(expected, &wanted)) return 1;
  platform::Md5Digest digest;
  if (!DigestFile(path, &digest)) {
    *out = kChecksumOpenFailed;
    return 0;
  }
  *out = ChecksumText(digest, true);
  return digest == wanted ? 1 : 0;
}

int GetFileChecksum(std::string_view path, std::string* out) {
  platform::Md5Digest digest;
  if (!DigestFile(path, &digest)) {
    *out = kChecksumOpenFailed;
    return 0;
  }
  *out = ChecksumText(digest, false);
  return 1;
}

void ReportPatchedFileDetails() {
  // Trailing separators are dropped so that exactly one backslash joins folder and name.
  std::string folder = g_install.InstallFolder;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  std::string path = folder + "\\" + g_CurrentPatchedFile;
  WriteLog(ShownPath(path), "", false, kRed);
  int64_t size = platform::Files().FileSize(path);
  // A negative size only skips this line; the checksum is still attempted.
  if (size >= 0) WriteLog(GetMessageText(2142), std::to_string(size), false, kRed);
  std::string checksum;
  if (GetFileChecksum(path, &checksum)) {
    WriteLog(GetMessageText(2143), checksum, false, kRed);
  } else {
    WriteLog("Unable to determine checksum for file: ", ShownPath(path), true, kRed);
  }
}

namespace {

// The executable's MD5, or "" when it cannot be read; each executable is
// hashed once and compared with every build it may be.
std::string ChecksumOf(const char* file) {
  std::string md5;
  // On failure md5 holds the failure text, so it is cleared to match no build.
  if (!GetFileChecksum(file, &md5)) md5.clear();
  return md5;
}

bool Recognised(const std::string& md5, const char* checksum, const char* line) {
  if (!EqualsNoCase(md5, checksum)) return false;
  WriteLog(line, "", true, kWhite);
  return true;
}

}  // namespace

bool CheckPackagedBuilds() {
  const std::string main_md5 = ChecksumOf("vxm2main.exe");
  const std::string amd_md5 = ChecksumOf("vxm2main_amdxp.exe");
  // Each result is stored before being combined, so every match is logged; calls joined by &&
  // would stop at the first mismatch.
  bool base_main = Recognised(main_md5, "11465655E05131F9452437551BD96351",
                              "Packaged version of vxm2main.exe found.");
  bool base_amd = Recognised(amd_md5, "8DFCBFE214CE8172AC1572C1AE2C07FA",
                             "Packaged version of vxm2main_amdxp.exe found.");
  bool x1_main =
      Recognised(main_md5, "80f218f42cd2b06ceb6d07c63889c847", "Packaged version of ZENK found.");
  bool x1_amd = Recognised(amd_md5, "7d47a36a5814737ae37a0b2c148ed4d5",
                           "Packaged version of ZENK AMD found.");
  // Both executables must come from the same pair; one match, or one from each pair, still returns
  // true.
  return !((base_main && base_amd) || (x1_main && x1_amd));
}

bool MarkUnpackedBuild() {
  bool main = Recognised(ChecksumOf("vxm2main.exe"), "41CAF4D1E36CF08EAE2F429A79DE3374",
                         "Unpacked version of vxm2main.exe found.");
  bool amd = Recognised(ChecksumOf("vxm2main_amdxp.exe"), "BBE3B890ED2019C2C6E8B385028D08DA",
                        "Unpacked version of vxm2main_amdxp.exe found.");
  // One match is enough here, unlike the pairs above.
  if (main || amd) {
    platform::Files().SetAttributesNormal("vxm2bpg.ini");
    platform::WriteWholeFile("vxm2bpg.ini", "1");
  }
  return true;
}

}  // namespace vx
