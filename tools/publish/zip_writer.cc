/*
 * Writes, lists, checks and reads zip archives through libzip. FolderMembers turns a folder into a
 * member list that WriteZip can take; WriteZip orders the list, queues each file with fixed
 * metadata and lets the final close produce the archive. CheckZip and ReadZipMember open existing
 * archives read-only. In WriteZip, each failure after the archive is opened discards it before
 * returning.
 */
#include "tools/publish/zip_writer.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/text.h"

namespace vx::publish {
namespace fs = std::filesystem;

namespace {

// 2000-01-01 00:00:00 in the DOS form of zip headers (date, time).
constexpr zip_uint16_t kFixedDosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kFixedDosTime = 0;
// Zip keeps the Unix mode in the upper 16 bits of the external attributes: octal 0100644 is
// 0x81A4, giving 0x81A40000.
constexpr zip_uint32_t kFileAttributes = 0100644u << 16;  // a regular file, rw-r--r--
constexpr zip_uint32_t kDeflateLevel = 9;

std::string ZipErrorText(zip_t* archive) { return zip_strerror(archive); }

}  // namespace

bool WriteZip(const std::string& path, std::vector<ZipMember> members, std::string* error) {
  // Names compare byte by byte, independent of locale, so "B" comes before "a". Sorting also puts
  // equal names side by side, which the duplicate check relies on.
  std::sort(members.begin(), members.end(),
            [](const ZipMember& a, const ZipMember& b) { return a.name < b.name; });
  for (size_t i = 1; i < members.size(); ++i) {
    if (members[i].name == members[i - 1].name) {
      *error = path + ": \"" + members[i].name + "\" twice";
      return false;
    }
  }
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    *error = path + ": " + zip_error_strerror(&e);
    zip_error_fini(&e);
    return false;
  }
  for (const ZipMember& member : members) {
    zip_source_t* source = zip_source_file(archive, member.file.c_str(), 0, -1);
    zip_int64_t index = source ? zip_file_add(archive, member.name.c_str(), source,
                                              ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                               : -1;
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds; after a failure it is still ours
      // to free.
      if (source) zip_source_free(source);
      *error = member.file + ": " + ZipErrorText(archive);
      zip_discard(archive);
      return false;
    }
    zip_uint64_t i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_dostime(archive, i, kFixedDosTime, kFixedDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kFileAttributes) != 0) {
      *error = path + ": " + ZipErrorText(archive);
      zip_discard(archive);
      return false;
    }
  }
  // libzip does the compressing and writing in zip_close, so trouble with a member file can
  // surface as late as this. A failed close leaves the archive open, hence the discard.
  if (zip_close(archive) != 0) {
    *error = path + ": " + ZipErrorText(archive);
    zip_discard(archive);
    return false;
  }
  return true;
}

// Appends to *members without clearing it, in the order the file system lists the files; WriteZip
// does the sorting.
bool FolderMembers(const std::string& folder, std::vector<ZipMember>* members, std::string* error) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Looks at the link, not its target, so a symbolic link is refused below even when it points
    // to a plain file.
    fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    // Folders get no member of their own, so an empty folder leaves no trace in the archive.
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) {
      *error = it->path().string() + ": neither a file nor a folder";
      return false;
    }
    // With folder "out", the file "out/a/b.txt" becomes the member "a/b.txt".
    members->push_back(
        {it->path().lexically_relative(folder).generic_string(), it->path().string()});
  }
  if (ec) {
    *error = folder + ": " + ec.message();
    return false;
  }
  return true;
}

bool CheckZip(const std::string& archive, std::string* error) {
  int code = 0;
  // ZIP_CHECKCONS adds libzip's consistency checks on the archive's structure; no member is
  // decompressed here.
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!zip) {
    *error = archive + ": not a readable zip archive";
    return false;
  }
  zip_discard(zip);
  return true;
}

bool ReadZipMember(const std::string& archive, const std::string& name, std::string* contents,
                   std::string* error) {
  int code = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  if (!zip) {
    *error = archive + ": not a readable zip archive";
    return false;
  }
  std::unique_ptr<zip_t, int (*)(zip_t*)> closer(zip, zip_close);
  const std::string wanted = LowerAscii(name);
  zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    // Entries whose name cannot be had are passed over. Of several names that differ only in case,
    // the first in archive order is used.
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_NAME) || LowerAscii(stat.name) != wanted) {
      continue;
    }
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (!file) break;
    contents->clear();
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
      contents->append(buffer, static_cast<size_t>(n));
    }
    zip_fclose(file);
    // zip_fread gives 0 at the end and a negative value on error. After an error *contents may
    // hold the part read so far, so callers must go by the result.
    if (n < 0) break;
    return true;
  }
  *error = archive + ": no member " + name;
  return false;
}

}  // namespace vx::publish
