// The central directory of a zip archive through libzip, read-only. The
// archive is opened with libzip's consistency checks, which also compare
// every local header with its directory entry, so that an archive whose two
// copies of an entry disagree is not read at all.
#include <zip.h>

#include <memory>

#include "platform/common/services_common.h"
#include "platform/files.h"
#include "platform/zip_directory.h"

namespace vx::platform {
namespace {

struct Discard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

std::string OpenError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Appends the extra fields of one entry from one place (central or local).
bool ReadExtraFields(zip_t* archive, zip_uint64_t index, zip_flags_t where,
                     std::vector<ZipExtraField>* fields) {
  zip_int16_t count = zip_file_extra_fields_count(archive, index, where);
  if (count < 0) return false;
  for (zip_int16_t i = 0; i < count; ++i) {
    zip_uint16_t id = 0, length = 0;
    const zip_uint8_t* data =
        zip_file_extra_field_get(archive, index, static_cast<zip_uint16_t>(i), &id, &length, where);
    if (!data && length > 0) return false;
    ZipExtraField field;
    field.id = id;
    field.central = where == ZIP_FL_CENTRAL;
    if (data) field.data.assign(reinterpret_cast<const char*>(data), length);
    fields->push_back(std::move(field));
  }
  return true;
}

class LibzipDirectory : public ZipDirectoryReader {
 public:
  bool Read(std::string_view archive, std::vector<ZipEntry>* entries, std::string* error) override {
    entries->clear();
    std::string native = Files().NativePath(archive);
    int code = 0;
    std::unique_ptr<zip_t, Discard> zip(
        zip_open(native.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!zip) {
      *error = OpenError(code);
      return false;
    }
    zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      auto index = static_cast<zip_uint64_t>(i);
      ZipEntry entry;
      const char* name = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
      zip_uint8_t host = 0;
      zip_uint32_t attributes = 0;
      if (!name || zip_file_get_external_attributes(zip.get(), index, 0, &host, &attributes) != 0 ||
          !ReadExtraFields(zip.get(), index, ZIP_FL_CENTRAL, &entry.extra_fields) ||
          !ReadExtraFields(zip.get(), index, ZIP_FL_LOCAL, &entry.extra_fields)) {
        *error = zip_strerror(zip.get());
        entries->clear();
        return false;
      }
      entry.name = name;
      entry.host = host;
      entry.external_attributes = attributes;
      entries->push_back(std::move(entry));
    }
    return true;
  }
};

LibzipDirectory g_zip_directory;

}  // namespace
}  // namespace vx::platform

namespace vx::platform::common {

void InstallZipDirectory() { ZipDirectorySlot().Exchange(&g_zip_directory); }

}  // namespace vx::platform::common
