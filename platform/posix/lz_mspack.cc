// LZ expansion with libmspack's SZDD decompressor, run over our own File
// objects: the library is given an mspack_system whose two "file names" stand
// for the already opened source and destination, so it never touches paths.
#include <mspack.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/lz.h"
#include "platform/posix/services_posix.h"

namespace vx::platform {
namespace {

// One side of a copy. The library sees a pointer to it as its mspack_file.
// libmspack's LZSS decoder writes one byte at a time, so output is gathered
// here and handed to the file in large blocks.
struct Stream {
  File* file = nullptr;
  int64_t position = 0;
  int64_t written = 0;
  std::vector<char> pending;

  bool Flush() {
    bool ok = pending.empty() || file->Write(pending.data(), pending.size());
    pending.clear();
    return ok;
  }
};

constexpr size_t kWriteBlock = 1 << 16;

struct StreamSystem {
  mspack_system base;  // first, so that the library's pointer is ours
  Stream* in;
  Stream* out;
};

// Fills the buffer unless the file ends: libmspack takes a short read for the end.
int64_t ReadFully(File& file, void* buffer, size_t size) {
  size_t total = 0;
  while (total < size) {
    int64_t n = file.Read(static_cast<char*>(buffer) + total, size - total);
    if (n < 0) return -1;
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(total);
}

mspack_file* StreamOpen(mspack_system* self, const char* name, int mode) {
  auto* system = reinterpret_cast<StreamSystem*>(self);
  if (std::strcmp(name, "in") == 0 && mode == MSPACK_SYS_OPEN_READ) {
    return reinterpret_cast<mspack_file*>(system->in);
  }
  if (std::strcmp(name, "out") == 0 && mode == MSPACK_SYS_OPEN_WRITE) {
    return reinterpret_cast<mspack_file*>(system->out);
  }
  return nullptr;
}

void StreamClose(mspack_file*) {}  // the caller owns both files

int StreamRead(mspack_file* handle, void* buffer, int bytes) {
  auto* stream = reinterpret_cast<Stream*>(handle);
  if (bytes < 0) return -1;
  int64_t n = ReadFully(*stream->file, buffer, static_cast<size_t>(bytes));
  if (n < 0) return -1;
  stream->position += n;
  return static_cast<int>(n);
}

int StreamWrite(mspack_file* handle, void* buffer, int bytes) {
  auto* stream = reinterpret_cast<Stream*>(handle);
  if (bytes < 0) return -1;
  const char* data = static_cast<const char*>(buffer);
  stream->pending.insert(stream->pending.end(), data, data + bytes);
  if (stream->pending.size() >= kWriteBlock && !stream->Flush()) return -1;
  stream->position += bytes;
  stream->written += bytes;
  return bytes;
}

int StreamSeek(mspack_file* handle, off_t offset, int mode) {
  auto* stream = reinterpret_cast<Stream*>(handle);
  if (!stream->Flush()) return -1;
  int64_t base = 0;
  if (mode == MSPACK_SYS_SEEK_CUR) {
    base = stream->position;
  } else if (mode == MSPACK_SYS_SEEK_END) {
    base = stream->file->Size();
    if (base < 0) return -1;
  }
  int64_t target = base + offset;
  if (target < 0 || !stream->file->Seek(static_cast<uint64_t>(target))) return -1;
  stream->position = target;
  return 0;
}

off_t StreamTell(mspack_file* handle) { return reinterpret_cast<Stream*>(handle)->position; }

void StreamMessage(mspack_file*, const char*, ...) {}

void* StreamAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void StreamFree(void* pointer) { std::free(pointer); }
void StreamCopy(void* from, void* to, size_t bytes) { std::memcpy(to, from, bytes); }

int32_t Capped(int64_t bytes) {
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

int32_t FromHeaderError(int error) {
  switch (error) {
    case MSPACK_ERR_NOMEMORY:
      return kLzErrorGlobalAlloc;
    case MSPACK_ERR_DATAFORMAT:  // the method byte is not 'A'
      return kLzErrorUnknownAlg;
    default:
      return kLzErrorRead;
  }
}

int32_t FromDataError(int error) {
  switch (error) {
    case MSPACK_ERR_WRITE:
      return kLzErrorWrite;
    case MSPACK_ERR_NOMEMORY:
      return kLzErrorGlobalAlloc;
    default:  // read and seek failures, damaged data
      return kLzErrorRead;
  }
}

class MspackExpander : public LzExpander {
 public:
  int32_t Copy(File& source, File& destination) override {
    char magic[kSzddMagicSize];
    if (!source.Seek(0)) return kLzErrorRead;
    int64_t n = ReadFully(source, magic, sizeof magic);
    if (n < 0) return kLzErrorRead;
    if (n == static_cast<int64_t>(sizeof magic) &&
        std::memcmp(magic, kSzddMagic, sizeof magic) == 0) {
      return Expand(source, destination);
    }
    return Plain(source, destination, magic, static_cast<size_t>(n));
  }

 private:
  static int32_t Plain(File& source, File& destination, const char* head, size_t head_size) {
    int64_t total = 0;
    if (head_size > 0 && !destination.Write(head, head_size)) return kLzErrorWrite;
    total += static_cast<int64_t>(head_size);
    std::vector<char> buffer(1 << 16);
    for (;;) {
      int64_t n = source.Read(buffer.data(), buffer.size());
      if (n < 0) return kLzErrorRead;
      if (n == 0) return Capped(total);
      if (!destination.Write(buffer.data(), static_cast<size_t>(n))) return kLzErrorWrite;
      total += n;
    }
  }

  static int32_t Expand(File& source, File& destination) {
    int selftest = MSPACK_ERR_OK;
    MSPACK_SYS_SELFTEST(selftest);
    if (selftest != MSPACK_ERR_OK) return kLzErrorGlobLock;
    if (!source.Seek(0)) return kLzErrorRead;

    Stream in{&source, 0, 0, {}};
    Stream out{&destination, 0, 0, {}};
    out.pending.reserve(kWriteBlock + 4096);
    StreamSystem system{{StreamOpen, StreamClose, StreamRead, StreamWrite, StreamSeek, StreamTell,
                         StreamMessage, StreamAlloc, StreamFree, StreamCopy, nullptr},
                        &in,
                        &out};
    msszdd_decompressor* decompressor = mspack_create_szdd_decompressor(&system.base);
    if (!decompressor) return kLzErrorGlobalAlloc;

    int32_t result;
    msszddd_header* header = decompressor->open(decompressor, "in");
    if (!header) {
      result = FromHeaderError(decompressor->last_error(decompressor));
    } else {
      int error = decompressor->extract(decompressor, header, "out");
      if (error == MSPACK_ERR_OK && !out.Flush()) error = MSPACK_ERR_WRITE;
      if (error != MSPACK_ERR_OK) {
        result = FromDataError(error);
      } else if (static_cast<int64_t>(header->length) != out.written) {
        // LZSS carries no end marker or checksum: the announced length is the
        // only sign that the stream was cut short or has junk behind it.
        result = kLzErrorRead;
      } else {
        result = Capped(out.written);
      }
      decompressor->close(decompressor, header);
    }
    mspack_destroy_szdd_decompressor(decompressor);
    return result;
  }
};

MspackExpander g_expander;

}  // namespace

}  // namespace vx::platform

namespace vx::platform::posix {

void InstallLz() { LzSlot().Exchange(&g_expander); }

}  // namespace vx::platform::posix
