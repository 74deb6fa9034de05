// Files and folders.
//
// Paths are UTF-8 texts in the game's own notation: either separator ('\\' or
// '/') may be used, and a relative path resolves in the current folder, which
// the updater keeps at the game folder. An implementation on a system whose
// file names are case-sensitive resolves each existing path component without
// regard to case when it does not exist with its exact name, as a Windows file
// system would; a component that does not exist at all keeps its name as given,
// so new files are created with the name the caller wrote.
//
// Return conventions: bool results are true on success; nothing here throws.
// A failed open reports one of the FileErrorCause codes, the file-exception
// causes that the log knows how to name. All calls may be made from any
// thread; a File object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service.h"

namespace vx::platform {

// Why an open failed; the numbering is fixed (it is shown to users in logs).
enum class FileErrorCause : int {
  kNone = 0,
  kGeneric = 1,
  kFileNotFound = 2,
  kBadPath = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidFile = 6,
  kRemoveCurrentDir = 7,
  kDirectoryFull = 8,
  kBadSeek = 9,
  kHardIo = 10,
  kSharingViolation = 11,
  kLockViolation = 12,
  kDiskFull = 13,
  kEndOfFile = 14,
};

enum class OpenMode {
  kRead,           // existing file, reading; others may read and write meanwhile
  kWriteTruncate,  // create or truncate, writing
  kAppend,         // create if missing, never truncate, every write goes to the end
  kReadWrite,      // existing file, reading and writing
};

// An open file. Closed by its destructor.
class File {
 public:
  virtual ~File() = default;
  // Reads up to `size` bytes. Returns the number read, 0 at the end, -1 on error.
  virtual int64_t Read(void* buffer, size_t size) = 0;
  // Writes all bytes. Returns false on any error (the file may be partly written).
  virtual bool Write(const void* data, size_t size) = 0;
  // Moves to an absolute byte offset.
  virtual bool Seek(uint64_t offset) = 0;
  // The current size in bytes, or -1 when it cannot be obtained.
  virtual int64_t Size() = 0;
  // Flushes the contents to stable storage.
  virtual bool Sync() = 0;
};

struct DirEntry {
  std::string name;  // the entry's own name, no folder
  bool is_directory = false;
  uint64_t size = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a file; on failure returns nullptr and, when `cause` is given, sets it.
  virtual std::unique_ptr<File> Open(std::string_view path, OpenMode mode,
                                     FileErrorCause* cause = nullptr) = 0;

  // True when the path names an existing file or folder.
  virtual bool Exists(std::string_view path) = 0;
  virtual bool IsDirectory(std::string_view path) = 0;
  // The size of a file in bytes, or -1 when it does not exist or cannot be read.
  virtual int64_t FileSize(std::string_view path) = 0;

  // Creates one folder; its parent must exist. False when it exists already or fails.
  virtual bool CreateDirectory(std::string_view path) = 0;
  // Removes an empty folder.
  virtual bool RemoveDirectory(std::string_view path) = 0;
  // Copies a file. With fail_if_exists the copy fails when the target exists; otherwise
  // the target is replaced (it must not be read-only). The copy is written beside the
  // target, synced and renamed over it, so the target is either old or complete. True
  // once the copy is durable; false when the copy is not in place, or when it is but
  // its folder could not be synced (it might then not survive a crash).
  virtual bool CopyFile(std::string_view from, std::string_view to, bool fail_if_exists) = 0;
  // Deletes a file (not a folder). False when it does not exist or cannot be deleted.
  virtual bool DeleteFile(std::string_view path) = 0;
  // Renames a file or folder, replacing an existing target file. True once the rename
  // is durable; false when it failed, or when it was made but the target's folder could
  // not be synced (the target then has its new name, which might not survive a crash).
  virtual bool MoveFile(std::string_view from, std::string_view to) = 0;

  // "Normal" attributes: the file becomes writable by its owner.
  virtual bool SetAttributesNormal(std::string_view path) = 0;
  // Read-only attribute: the file's write permissions are removed.
  virtual bool SetReadOnly(std::string_view path) = 0;
  // True when the file exists and is read-only.
  virtual bool IsReadOnly(std::string_view path) = 0;

  // The entries matching a pattern whose last component may hold the wildcards
  // '*' and '?' (matched without regard to case, as the game's system does).
  // "." and ".." are never listed. An unreadable folder gives an empty list.
  virtual std::vector<DirEntry> FindFiles(std::string_view pattern) = 0;

  // Bytes available to the user on the volume of the current folder.
  virtual bool FreeDiskSpace(uint64_t* bytes) = 0;

  // The full path of the running executable.
  virtual bool GetModuleFileName(std::string* path) = 0;
  virtual std::string CurrentDirectory() = 0;
  virtual bool SetCurrentDirectory(std::string_view path) = 0;

  // Replaces a file's contents crash-safely: written beside, synced, renamed over
  // the target, its folder synced. Afterwards the file holds either its old or its
  // new contents, also after a crash. True once the new contents are durable; false
  // when they are not in place, or when they are but the folder could not be synced
  // (they might then not survive a crash). A new file gets the mode that any new
  // file gets (the umask applies); a replaced one keeps its mode.
  virtual bool ReplaceFileContents(std::string_view path, std::string_view contents) = 0;

  // The path in the operating system's own notation, with existing components
  // resolved as described at the top; for handing paths to other programs.
  virtual std::string NativePath(std::string_view path) = 0;

  // True when the two paths name the same folder or file as the system compares
  // names: byte for byte on POSIX, where names are case-sensitive; on Windows,
  // as native paths, without regard to letter case (drive letters and names that
  // do not exist included) and to the separators.
  virtual bool SamePath(std::string_view a, std::string_view b) { return a == b; }
};

FileSystem& Files();
ServiceSlot<FileSystem>& FilesSlot();

// Convenience helpers over Files().
// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(std::string_view path, std::string* contents);
// Creates or truncates a file and writes `contents` (not crash-safe: for scratch files).
bool WriteWholeFile(std::string_view path, std::string_view contents);

}  // namespace vx::platform
