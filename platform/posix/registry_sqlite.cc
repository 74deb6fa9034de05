// The registry on SQLite: each hive is one database file.
//
// Layout (schema version 1, kept in PRAGMA user_version so that a later
// version can migrate): reg_keys holds every key by its whole path, in the case
// of its first writing; reg_values holds the values of a key, with the Windows
// type numbers as kind. Paths and names compare with NOCASE, which folds ASCII
// only, as the registry does for the names the game uses.
//
// Every call opens its own connection and runs in one transaction; nothing is
// cached between calls, so another process's writes are seen at once. Writers
// start with BEGIN IMMEDIATE: two writers then queue on the busy wait instead
// of one failing at once on a lock upgrade.
//
// The busy wait is our own (BusyWait below): SQLite's busy timeout gave up on
// a hive that was never stuck, only busy with another process's writes.
//
// The rollback journal (SQLite's default), not WAL: every transaction here is a
// few rows, so WAL's concurrent readers gain nothing, while WAL would leave
// -wal and -shm files beside the hive and cannot be read from a read-only file
// without write access to them. One self-contained file per hive is also what
// a user expects to copy or back up.
//
// A damaged file is never recreated or cleaned up: SQLite reports it (NOTADB,
// CORRUPT) and the call fails, so the user's other values stay recoverable.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/services_posix.h"
#include "platform/posix/xdg.h"
#include "platform/registry.h"
#include "platform/settings.h"

namespace vx::platform {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kTextKind = 1;    // REG_SZ
constexpr int kNumberKind = 4;  // REG_DWORD

constexpr const char* kSchema =
    "CREATE TABLE reg_keys("
    "  id INTEGER PRIMARY KEY,"
    "  path TEXT NOT NULL UNIQUE COLLATE NOCASE);"
    "CREATE TABLE reg_values("
    "  key INTEGER NOT NULL REFERENCES reg_keys(id),"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  kind INTEGER NOT NULL,"
    "  data NOT NULL,"
    "  PRIMARY KEY(key, name)) WITHOUT ROWID;"
    "PRAGMA user_version = 1;";

std::string EnvText(Setting setting) { return posix::Env(SettingDescription(setting).env_name); }

std::string DataHome() {
  return posix::AbsoluteEnv("XDG_DATA_HOME", posix::Home() + "/.local/share");
}

// Read at each call: tests and packagers point the hives elsewhere at will.
std::string HivePath(Hive hive) {
  Setting setting = hive == Hive::kLocalMachine ? Setting::kMachineHive : Setting::kUserHive;
  std::string path = EnvText(setting);
  if (!path.empty()) return path;
  return DataHome() +
         (hive == Hive::kLocalMachine ? "/vxupdate/machine.sqlite" : "/vxupdate/user.sqlite");
}

int WaitMilliseconds() {
  std::string text = EnvText(Setting::kRegistryWait);
  if (text.empty()) text = SettingDescription(Setting::kRegistryWait).fallback;
  char* end = nullptr;
  long value = strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || value < 0) return 5000;
  return value > 600000 ? 600000 : static_cast<int>(value);
}

// How a call waits for a hive that another connection holds locked.
//
// SQLite's rollback-journal locks are taken without blocking, so a waiter
// polls. SQLite's own busy timeout sleeps 1, 2, 5, ... and then 100 ms between
// polls and gives up once its sleeps add up to the timeout. Against another
// process that writes many values one call after another, the waiter's poll
// has to fall into the few microseconds between two of its transactions;
// with 100 ms between polls it rarely does, so it waited for the whole run of
// the other's writes and failed when that run took longer than the timeout,
// as it did on a loaded machine, although every single transaction was short.
//
// Here the waiter polls at most a millisecond apart, which lets it in much
// sooner, and the wait runs out only after `budget` of wall-clock time in
// which the hive did not change: each change to the hive file or its journal
// (another writer's commit) starts it afresh. A hive that others keep changing
// is waited for no longer than ten times the budget in all, so a call still
// returns in bounded time.
class BusyWait {
 public:
  void Watch(std::string hive, int budget_ms) {
    hive_ = std::move(hive);
    journal_ = hive_ + "-journal";
    budget_ = std::chrono::milliseconds(budget_ms);
  }

  // SQLite's busy handler: nonzero to try the lock again, 0 to give up.
  static int OnBusy(void* self, int attempts) {
    return static_cast<BusyWait*>(self)->KeepWaiting(attempts) ? 1 : 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  // What a writer changes: sizes, times and identity of the hive and its journal.
  using Stamp = std::vector<int64_t>;

  Stamp Look() const {
    Stamp stamp;
    for (const std::string* path : {&hive_, &journal_}) {
      struct stat st;
      if (stat(path->c_str(), &st) != 0) {
        stamp.push_back(-1);
        continue;
      }
      stamp.insert(stamp.end(), {static_cast<int64_t>(st.st_ino), st.st_size, st.st_mtim.tv_sec,
                                 st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec});
    }
    return stamp;
  }

  bool KeepWaiting(int attempts) {
    Clock::time_point now = Clock::now();
    Stamp stamp = Look();
    if (attempts == 0) {  // a new wait for a lock
      give_up_ = now + 10 * budget_;
      quiet_since_ = now;
    } else if (stamp != last_) {
      quiet_since_ = now;
    }
    last_ = std::move(stamp);
    if (now - quiet_since_ >= budget_ || now >= give_up_) return false;
    // 0.1, 0.2, 0.4, 0.8 ms, then every millisecond.
    Clock::duration pause = std::chrono::microseconds(100 << std::min(attempts, 4));
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, std::chrono::milliseconds(1)));
    return true;
  }

  std::string hive_, journal_;
  Clock::duration budget_{};
  Clock::time_point give_up_, quiet_since_;
  Stamp last_;
};

// Creates the folders above `path` that are missing (private to the user, as
// the XDG data folders are).
bool MakeParentFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The key path in one spelling: '\\' between its parts, no empty parts.
// An empty result (no parts at all) names no key.
std::vector<std::string> KeyParts(std::string_view key) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : key) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::string JoinParts(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    if (i) path.push_back('\\');
    path += parts[i];
  }
  return path;
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int index, std::string_view text) {
    // A null pointer would bind NULL, not the empty text.
    if (stmt_)
      sqlite3_bind_text(stmt_, index, text.data() ? text.data() : "", static_cast<int>(text.size()),
                        SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int index, int64_t number) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, number);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE, or the error (also when preparing failed).
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  int Type(int column) { return sqlite3_column_type(stmt_, column); }
  std::string Text(int column) {
    const unsigned char* data = sqlite3_column_text(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size))
                : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// One connection to one hive, for one call. The transaction that Begin starts
// is rolled back by the destructor unless Commit ran.
class HiveConnection {
 public:
  ~HiveConnection() {
    if (db_) sqlite3_close_v2(db_);
  }

  enum class Opened { kYes, kMissing, kFailed };

  // Opens the hive. A missing file is created only with `create`; a file
  // without its owner's write permission is opened read-only (Windows
  // read-only semantics, also for root, whom the kernel would let write).
  Opened Open(Hive hive, bool create) {
    std::string path = HivePath(hive);
    struct stat st;
    int flags = SQLITE_OPEN_READWRITE;
    if (stat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return Opened::kFailed;
      if (!create) return Opened::kMissing;
      if (!MakeParentFolders(path)) return Opened::kFailed;
      flags |= SQLITE_OPEN_CREATE;
    } else if (!S_ISREG(st.st_mode)) {
      return Opened::kFailed;
    } else if ((st.st_mode & S_IWUSR) == 0) {
      flags = SQLITE_OPEN_READONLY;
    }
    writable_ = (flags & SQLITE_OPEN_READONLY) == 0;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) return Opened::kFailed;
    wait_.Watch(path, WaitMilliseconds());
    sqlite3_busy_handler(db_, &BusyWait::OnBusy, &wait_);
    return Opened::kYes;
  }

  // Opens an existing hive and starts a transaction; false when it is missing
  // or does not hold our schema (an empty database holds nothing either).
  bool OpenForRead(Hive hive) {
    return Open(hive, false) == Opened::kYes && Begin(false) && SchemaVersion() == kSchemaVersion;
  }

  bool writable() const { return writable_; }
  sqlite3* db() { return db_; }

  // A write transaction takes the reserved lock at once (and waits for it);
  // a read transaction takes the shared lock at its first read.
  bool Begin(bool write) { return Exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  bool Commit() { return Exec("COMMIT"); }

  // The schema version; 0 for an empty database. nullopt when the file cannot
  // be read or is not a database at all.
  std::optional<int> SchemaVersion() {
    Statement version(db_, "PRAGMA user_version");
    if (version.Step() != SQLITE_ROW) return std::nullopt;
    int found = static_cast<int>(version.Int(0));
    if (found != 0) return found;
    // Version 0 with tables in it is somebody else's database, not an empty one.
    Statement objects(db_, "SELECT count(*) FROM sqlite_master");
    if (objects.Step() != SQLITE_ROW) return std::nullopt;
    return objects.Int(0) == 0 ? std::optional<int>(0) : std::nullopt;
  }

  // For writes: true when the hive holds our schema, creating it in an empty database.
  bool PrepareForWrite() {
    std::optional<int> version = SchemaVersion();
    if (version == 0) return Exec(kSchema);
    return version == kSchemaVersion;
  }

  // SQLITE_ROW with the key's id, SQLITE_DONE when it does not exist, or the error.
  int FindKey(const std::vector<std::string>& parts, int64_t* id) {
    Statement find(db_, "SELECT id FROM reg_keys WHERE path = ?1");
    int rc = find.Bind(1, JoinParts(parts, parts.size())).Step();
    if (rc == SQLITE_ROW) *id = find.Int(0);
    return rc;
  }

  // The id of the key, created with its missing parents. A new part is
  // appended to its parent's stored spelling, so every key keeps the case in
  // which it was first written.
  std::optional<int64_t> CreateKey(const std::vector<std::string>& parts) {
    std::string stored;
    std::optional<int64_t> id;
    for (size_t count = 1; count <= parts.size(); ++count) {
      Statement find(db_, "SELECT id, path FROM reg_keys WHERE path = ?1");
      int rc = find.Bind(1, JoinParts(parts, count)).Step();
      if (rc == SQLITE_ROW) {
        id = find.Int(0);
        stored = find.Text(1);
        continue;
      }
      if (rc != SQLITE_DONE) return std::nullopt;
      stored = count == 1 ? parts[0] : stored + "\\" + parts[count - 1];
      Statement insert(db_, "INSERT INTO reg_keys(path) VALUES(?1)");
      if (insert.Bind(1, stored).Step() != SQLITE_DONE) return std::nullopt;
      id = sqlite3_last_insert_rowid(db_);
    }
    return id;
  }

 private:
  bool Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  BusyWait wait_;  // the connection's busy handler
  sqlite3* db_ = nullptr;
  bool writable_ = false;
};

class SqliteRegistry : public Registry {
 public:
  bool KeyExists(Hive hive, std::string_view key) override {
    std::vector<std::string> parts = KeyParts(key);
    HiveConnection file;
    int64_t id;
    return !parts.empty() && file.OpenForRead(hive) && file.FindKey(parts, &id) == SQLITE_ROW;
  }

  bool ReadText(Hive hive, std::string_view key, std::string_view name, size_t max_chars,
                std::string* text) override {
    std::string found;
    if (!ReadValue(hive, key, name, kTextKind, [&](Statement& row) {
          if (row.Type(1) != SQLITE_TEXT) return false;
          found = row.Text(1);
          return found.size() <= max_chars;
        })) {
      return false;
    }
    *text = std::move(found);
    return true;
  }

  bool WriteText(Hive hive, std::string_view key, std::string_view name,
                 std::string_view text) override {
    return WriteValue(hive, key, name, kTextKind, [&](Statement& insert) { insert.Bind(4, text); });
  }

  bool ReadNumber(Hive hive, std::string_view key, std::string_view name,
                  uint32_t* number) override {
    int64_t found = 0;
    if (!ReadValue(hive, key, name, kNumberKind, [&](Statement& row) {
          if (row.Type(1) != SQLITE_INTEGER) return false;
          found = row.Int(1);
          return found >= 0 && found <= UINT32_MAX;
        })) {
      return false;
    }
    *number = static_cast<uint32_t>(found);
    return true;
  }

  bool WriteNumber(Hive hive, std::string_view key, std::string_view name,
                   uint32_t number) override {
    return WriteValue(hive, key, name, kNumberKind,
                      [&](Statement& insert) { insert.Bind(4, static_cast<int64_t>(number)); });
  }

  DeleteOutcome DeleteValue(Hive hive, std::string_view key, std::string_view name) override {
    std::vector<std::string> parts = KeyParts(key);
    if (parts.empty()) return DeleteOutcome::kFailed;
    HiveConnection file;
    // No hive file: no key, and a deletion creates nothing.
    HiveConnection::Opened opened = file.Open(hive, false);
    if (opened == HiveConnection::Opened::kMissing) return DeleteOutcome::kKeyMissing;
    if (opened != HiveConnection::Opened::kYes || !file.Begin(file.writable())) {
      return DeleteOutcome::kFailed;
    }
    std::optional<int> version = file.SchemaVersion();
    if (version == 0) return DeleteOutcome::kKeyMissing;
    if (version != kSchemaVersion) return DeleteOutcome::kFailed;
    int64_t id;
    int found = file.FindKey(parts, &id);
    if (found == SQLITE_DONE) return DeleteOutcome::kKeyMissing;
    if (found != SQLITE_ROW || !file.writable()) return DeleteOutcome::kFailed;
    Statement erase(file.db(), "DELETE FROM reg_values WHERE key = ?1 AND name = ?2");
    if (erase.Bind(1, id).Bind(2, name).Step() != SQLITE_DONE) return DeleteOutcome::kFailed;
    if (sqlite3_changes(file.db()) == 0) return DeleteOutcome::kFailed;
    return file.Commit() ? DeleteOutcome::kDeleted : DeleteOutcome::kFailed;
  }

 private:
  // Finds the value and hands its row (kind, data) to `accept`, which checks
  // and keeps the data. False when the value is missing, of another kind, or
  // refused by `accept`.
  template <class Accept>
  bool ReadValue(Hive hive, std::string_view key, std::string_view name, int kind, Accept accept) {
    std::vector<std::string> parts = KeyParts(key);
    HiveConnection file;
    if (parts.empty() || !file.OpenForRead(hive)) return false;
    Statement row(file.db(),
                  "SELECT v.kind, v.data FROM reg_values v JOIN reg_keys k ON k.id = v.key"
                  " WHERE k.path = ?1 AND v.name = ?2");
    if (row.Bind(1, JoinParts(parts, parts.size())).Bind(2, name).Step() != SQLITE_ROW) {
      return false;
    }
    return row.Int(0) == kind && accept(row);
  }

  // Stores the value (data bound as parameter 4 by `bind`), creating the hive,
  // the key and its parents as needed. A value that exists keeps the case of
  // its name.
  template <class Bind>
  bool WriteValue(Hive hive, std::string_view key, std::string_view name, int kind, Bind bind) {
    std::vector<std::string> parts = KeyParts(key);
    HiveConnection file;
    if (parts.empty() || file.Open(hive, true) != HiveConnection::Opened::kYes ||
        !file.writable() || !file.Begin(true) || !file.PrepareForWrite()) {
      return false;
    }
    std::optional<int64_t> id = file.CreateKey(parts);
    if (!id) return false;
    Statement insert(file.db(),
                     "INSERT INTO reg_values(key, name, kind, data) VALUES(?1, ?2, ?3, ?4)"
                     " ON CONFLICT(key, name) DO UPDATE SET kind = excluded.kind,"
                     " data = excluded.data");
    insert.Bind(1, *id).Bind(2, name).Bind(3, static_cast<int64_t>(kind));
    bind(insert);
    if (insert.Step() != SQLITE_DONE) return false;
    return file.Commit();
  }
};

SqliteRegistry g_registry;

}  // namespace

}  // namespace vx::platform

namespace vx::platform::posix {

void InstallReg() { RegSlot().Exchange(&g_registry); }

}  // namespace vx::platform::posix
