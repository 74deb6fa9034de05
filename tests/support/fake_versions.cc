/*
 * Answers version queries from a map of blocks that tests fill through Game and Fixed, without
 * opening any file. Both setters and all three queries lower-case the file name first, so they
 * meet at the same block whatever case each uses. A file without a block fails every query.
 */
#include "tests/support/fake_versions.h"

namespace vx::testing {
namespace {

// Folds ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

void FakeVersions::Game(const std::string& file, const std::string& release,
                        const std::string& build) {
  Block& block = blocks_[Lower(file)];
  block.file_version = release;
  block.private_build = build;
}

void FakeVersions::Fixed(const std::string& file, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  Block& block = blocks_[Lower(file)];
  // The first number of each pair goes in the high half: 1 and 21 give 0x00010015.
  block.fixed.file_version_ms = static_cast<uint32_t>(a) << 16 | b;
  block.fixed.file_version_ls = static_cast<uint32_t>(c) << 16 | d;
}

const FakeVersions::Block* FakeVersions::Find(std::string_view file) const {
  auto it = blocks_.find(Lower(file));
  return it == blocks_.end() ? nullptr : &it->second;
}

bool FakeVersions::QueryFixedVersion(std::string_view file, platform::FixedFileVersion* out) {
  const Block* block = Find(file);
  if (!block || (block->fixed.file_version_ms == 0 && block->fixed.file_version_ls == 0)) {
    return false;
  }
  *out = block->fixed;
  return true;
}

bool FakeVersions::QueryTranslation(std::string_view file, uint16_t* language,
                                    uint16_t* code_page) {
  if (!Find(file)) return false;
  *language = 0x0409;
  *code_page = 0x04B0;
  return true;
}

bool FakeVersions::QueryString(std::string_view file, std::string_view path, std::string* value) {
  const Block* block = Find(file);
  if (!block) return false;
  const std::string* text = nullptr;
  // Unlike file names, these paths must match exactly, case included.
  if (path == "\\StringFileInfo\\040904B0\\FileVersion") text = &block->file_version;
  if (path == "\\StringFileInfo\\040904B0\\PrivateBuild") text = &block->private_build;
  if (!text || text->empty()) return false;
  *value = *text;
  return true;
}

}  // namespace vx::testing
