// The expansion of compressed files over any bytes, in memory; and the
// publisher's compressor, whose output must expand to the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/lz.h"
#include "tools/compress/szdd_encoder.h"

namespace {

// Holds the whole file in a string. Reads advance position_, while writes append at the end
// wherever Seek has left it.
class MemoryFile : public vx::platform::File {
 public:
  explicit MemoryFile(std::string data = {}) : data_(std::move(data)) {}
  int64_t Read(void* buffer, size_t size) override {
    // A position at or past the end leaves 0 bytes to read; without the inner min the subtraction
    // would wrap.
    size_t n = std::min(size, data_.size() - std::min(position_, data_.size()));
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return static_cast<int64_t>(n);
  }
  bool Write(const void* data, size_t size) override {
    if (data_.size() + size > kLimit) return false;  // expansions are bounded by ~9x the input
    data_.append(static_cast<const char*>(data), size);
    return true;
  }
  bool Seek(uint64_t offset) override {
    position_ = static_cast<size_t>(offset);
    return true;
  }
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  bool Sync() override { return true; }
  const std::string& data() const { return data_; }

 private:
  static constexpr size_t kLimit = 64 << 20;
  std::string data_;
  size_t position_ = 0;
};

bool IsLzError(int32_t result) { return result >= -8 && result <= -1; }

}  // namespace

// Makes two passes over each input. The bytes are first expanded as they stand, which must give
// either an error from -8 to -1 or the count of bytes written; then they are compressed and
// expanded again, which must return the same bytes and their size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  vx::platform::LzExpander& lz = vx::platform::Lz();

  MemoryFile source(input), sink;
  int32_t result = lz.Copy(source, sink);
  bool compressed = size >= vx::platform::kSzddMagicSize &&
                    std::memcmp(data, vx::platform::kSzddMagic, vx::platform::kSzddMagicSize) == 0;
  if (result < 0 && !IsLzError(result)) std::abort();
  if (result >= 0 && static_cast<size_t>(result) != sink.data().size()) std::abort();
  // Without the magic at the front, the input has to come through as a plain copy.
  if (!compressed && (result < 0 || sink.data() != input)) std::abort();

  MemoryFile packed(vx::szdd::Compress(input, 'x')), unpacked;
  if (lz.Copy(packed, unpacked) != static_cast<int32_t>(size) || unpacked.data() != input) {
    std::abort();
  }
  return 0;
}
