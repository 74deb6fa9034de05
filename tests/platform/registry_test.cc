// The SQLite registry over real hive files in the test's scratch folder.
#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/updater_test.h"

namespace vx {
namespace {

using platform::Hive;
using platform::Reg;
using DeleteOutcome = platform::Registry::DeleteOutcome;
namespace fs = std::filesystem;

// Four levels deep, with a space inside one name, so one write here also has to create three
// parent keys.
constexpr char kKey[] = "SOFTWARE\\Corvane\\VXM 2\\Vexmoor";

// Reads in binary so that hives can be compared byte for byte before and after a call. A file that
// cannot be opened gives an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A direct connection to a hive file, for looking inside it and for holding it locked.
class RawHive {
 public:
  // ASSERT macros return from the function and cannot be used in a constructor, hence EXPECT.
  // Opening a path with no file is fine: SQLite creates the database at the first write.
  explicit RawHive(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db_), 0); }
  // Closing the connection rolls back a transaction that is still open, so a lock does not outlive
  // the object.
  ~RawHive() { sqlite3_close(db_); }
  // Returns the SQLite result code. No busy timeout is set here, so a hive locked by someone else
  // fails at once and is not waited for.
  int Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // The first column of every row, joined by '|'.
  std::string Column(const std::string& sql) {
    std::string out;
    sqlite3_exec(
        db_, sql.c_str(),
        [](void* text, int, char** values, char**) {
          auto* joined = static_cast<std::string*>(text);
          if (!joined->empty()) joined->push_back('|');
          // SQLite passes a NULL column as a null pointer, which must not reach append().
          joined->append(values[0] ? values[0] : "NULL");
          return 0;
        },
        &out, nullptr);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

class RegistryTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    // A wait time inherited from the caller's environment would change the timing of the lock
    // tests.
    env_.UnsetEnv("VXUPDATE_REGISTRY_WAIT_MS");
  }

  // Has to name the file that Reg() really uses for this hive, since tests open, damage and
  // compare it directly.
  std::string MachineHive() const { return scratch_ + "/machine.sqlite"; }
  std::string UserHive() const { return scratch_ + "/user.sqlite"; }
};

TEST_F(RegistryTest, ValuesRoundTripWhateverTheSpellingOfKeyAndName) {
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1.69.8109"));
  // The largest 32-bit value, 2^32 - 1, would come back wrong if it were stored as a signed 32-bit
  // number.
  ASSERT_TRUE(Reg().WriteNumber(Hive::kLocalMachine, kKey, "Language", 4294967295u));
  // An empty name is the key's default value, a value like the others.
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "", "default value"));

  std::string text;
  uint32_t number = 0;
  // Case, the kind of slash, doubled separators and separators at either end make no difference to
  // which key is meant.
  for (const char* spelling :
       {"SOFTWARE\\Corvane\\VXM 2\\Vexmoor", "software\\CORVANE\\vxm 2\\vexmoor",
        "\\SOFTWARE//Corvane\\\\VXM 2\\Vexmoor\\", "SOFTWARE/Corvane/VXM 2/Vexmoor"}) {
    SCOPED_TRACE(spelling);
    EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, spelling, "vERSION", 259, &text));
    EXPECT_EQ(text, "1.69.8109");
    EXPECT_TRUE(Reg().ReadNumber(Hive::kLocalMachine, spelling, "language", &number));
    EXPECT_EQ(number, 4294967295u);
    EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, spelling, "", 259, &text));
    EXPECT_EQ(text, "default value");
  }
  // Writing a value creates every key above it, as RegCreateKeyEx does.
  EXPECT_TRUE(Reg().KeyExists(Hive::kLocalMachine, "software"));
  EXPECT_TRUE(Reg().KeyExists(Hive::kLocalMachine, "SOFTWARE\\Corvane\\VXM 2"));
  // Keys match by whole parts: "VXM" is only the beginning of the existing "VXM 2".
  EXPECT_FALSE(Reg().KeyExists(Hive::kLocalMachine, "SOFTWARE\\Corvane\\VXM"));
  // A path made of separators alone names no key.
  EXPECT_FALSE(Reg().KeyExists(Hive::kLocalMachine, "\\"));
  // The hives are separate stores.
  EXPECT_FALSE(Reg().ReadText(Hive::kCurrentUser, kKey, "Version", 259, &text));
  // The failed read above must not have created the user hive.
  EXPECT_FALSE(fs::exists(UserHive()));
}

TEST_F(RegistryTest, KeysAndNamesKeepTheCaseOfTheirFirstWriting) {
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1"));
  // The parent keys exist and keep their first spelling; only VXUpdate is new. "VERSION" is the
  // first value in that key, so its capitals stay.
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, "software\\corvane\\vxm 2\\vexmoor\\VXUpdate",
                              "VERSION", "2"));
  ASSERT_TRUE(
      Reg().WriteText(Hive::kLocalMachine, "SOFTWARE\\CORVANE\\VXM 2\\VEXMOOR", "VERSION", "3"));
  RawHive raw(MachineHive());
  // Each parent key has a row of its own. Ordering by length puts parents before children, so the
  // three writes show as five rows, the last write adding none.
  EXPECT_EQ(raw.Column("SELECT path FROM reg_keys ORDER BY length(path)"),
            "SOFTWARE|SOFTWARE\\Corvane|SOFTWARE\\Corvane\\VXM 2|SOFTWARE\\Corvane\\VXM "
            "2\\Vexmoor|SOFTWARE\\Corvane\\VXM 2\\Vexmoor\\VXUpdate");
  EXPECT_EQ(raw.Column("SELECT name || '=' || data FROM reg_values ORDER BY data"),
            "VERSION=2|Version=3");
  // The schema's version is kept in SQLite's user_version, and a hive with another number there is
  // refused.
  EXPECT_EQ(raw.Column("PRAGMA user_version"), "1");
}

TEST_F(RegistryTest, ReadsOfTheWrongKindOrLengthFailAndLeaveTheOutputAlone) {
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Text", "12345"));
  ASSERT_TRUE(Reg().WriteNumber(Hive::kLocalMachine, kKey, "Number", 7));
  // Marker values that show whether a failed read touched its output.
  std::string text = "untouched";
  uint32_t number = 99;
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, kKey, "Number", 259, &text));
  EXPECT_FALSE(Reg().ReadNumber(Hive::kLocalMachine, kKey, "Text", &number));
  // A text longer than the limit is an error and is not cut: five characters do not fit into 4.
  // The limit counts characters without a terminator, so 5 is enough further down.
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, kKey, "Text", 4, &text));
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, kKey, "Missing", 259, &text));
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, "SOFTWARE\\Nobody", "Text", 259, &text));
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(number, 99u);
  EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, kKey, "Text", 5, &text));
  EXPECT_EQ(text, "12345");

  // A write of the other kind replaces the value and its kind.
  ASSERT_TRUE(Reg().WriteNumber(Hive::kLocalMachine, kKey, "Text", 5));
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, kKey, "Text", 259, &text));
  EXPECT_TRUE(Reg().ReadNumber(Hive::kLocalMachine, kKey, "text", &number));
  EXPECT_EQ(number, 5u);
  // Texts are stored byte for byte, the empty text included.
  const std::string odd("caf\xc3\xa9 \"quoted\" ';--\0end", 22);
  // The quotes, the ";--" and the zero byte would break or end the text if it were pasted into an
  // SQL statement or handled as a C string.
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Odd", odd));
  // A default string_view has a null data pointer, which SQLite would bind as NULL and not as an
  // empty text. The read below needs a real empty text.
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Empty", std::string_view()));
  EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, kKey, "odd", 259, &text));
  EXPECT_EQ(text, odd);
  // A limit of 0 still admits the empty text. The variable held the odd text before, so the empty
  // result was really written.
  EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, kKey, "Empty", 0, &text));
  EXPECT_EQ(text, "");
}

TEST_F(RegistryTest, DeletingTellsAMissingKeyFromAMissingValue) {
  // No hive file exists yet, which counts as a missing key and not as a failure.
  EXPECT_EQ(Reg().DeleteValue(Hive::kLocalMachine, kKey, "Version"), DeleteOutcome::kKeyMissing);
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1"));
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Location", "/games/vexmoor"));
  EXPECT_EQ(Reg().DeleteValue(Hive::kLocalMachine, kKey, "VERSION"), DeleteOutcome::kDeleted);
  // The key is still there but the value is gone, which gives kFailed, unlike the missing key in
  // the next check.
  EXPECT_EQ(Reg().DeleteValue(Hive::kLocalMachine, kKey, "Version"), DeleteOutcome::kFailed);
  EXPECT_EQ(Reg().DeleteValue(Hive::kLocalMachine, "SOFTWARE\\Other", "Version"),
            DeleteOutcome::kKeyMissing);
  std::string text;
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, kKey, "Version", 259, &text));
  EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, kKey, "Location", 259, &text));
  // Deleting a value leaves its key in place.
  EXPECT_TRUE(Reg().KeyExists(Hive::kLocalMachine, kKey));
}

TEST_F(RegistryTest, AMissingHiveIsCreatedByTheFirstWriteOnly) {
  std::string hive = scratch_ + "/deep/er/machine.sqlite";
  // Neither "deep" nor "er" exists, so the first write has to create both folders as well as the
  // file.
  env_.SetEnv("VXUPDATE_MACHINE_HIVE", hive);
  std::string text;
  uint32_t number;
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, kKey, "Version", 259, &text));
  EXPECT_FALSE(Reg().ReadNumber(Hive::kLocalMachine, kKey, "Language", &number));
  EXPECT_FALSE(Reg().KeyExists(Hive::kLocalMachine, kKey));
  EXPECT_EQ(Reg().DeleteValue(Hive::kLocalMachine, kKey, "Version"), DeleteOutcome::kKeyMissing);
  // Reads, the key check and the delete have all run by now without creating even the first
  // folder.
  EXPECT_FALSE(fs::exists(scratch_ + "/deep"));

  EXPECT_TRUE(Reg().WriteNumber(Hive::kLocalMachine, kKey, "Language", 2));
  EXPECT_TRUE(fs::is_regular_file(hive));
  // No side files are left behind between calls.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_ + "/deep/er"), {}), 1);
}

TEST_F(RegistryTest, HivesDefaultToTheUsersDataFolder) {
  // Both settings name the hive files directly, so they have to go before the default location can
  // apply.
  env_.UnsetEnv("VXUPDATE_MACHINE_HIVE");
  env_.UnsetEnv("VXUPDATE_USER_HIVE");
  env_.SetEnv("XDG_DATA_HOME", (scratch_ + "/data"));
  EXPECT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1"));
  EXPECT_TRUE(fs::exists(scratch_ + "/data/vxupdate/machine.sqlite"));
  env_.UnsetEnv("XDG_DATA_HOME");  // then ~/.local/share; HOME is the scratch folder
  EXPECT_TRUE(Reg().WriteNumber(Hive::kCurrentUser, kKey, "EnableAutodial", 1));
  EXPECT_TRUE(fs::exists(scratch_ + "/.local/share/vxupdate/user.sqlite"));
  uint32_t number = 0;
  EXPECT_TRUE(Reg().ReadNumber(Hive::kCurrentUser, kKey, "EnableAutodial", &number));
  EXPECT_EQ(number, 1u);
}

TEST_F(RegistryTest, AReadOnlyHiveIsReadButNeverChanged) {
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1.69"));
  // Permission bits do not stop root, so in a run as root the refusals below have to come from the
  // registry code itself.
  ASSERT_EQ(chmod(MachineHive().c_str(), 0444), 0);
  std::string before = FileBytes(MachineHive());

  EXPECT_FALSE(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1.70"));
  EXPECT_FALSE(Reg().WriteNumber(Hive::kLocalMachine, "SOFTWARE\\New", "Number", 1));
  // The value exists but cannot be removed, hence kFailed. The next delete names a key that does
  // not exist, and that answer stays the same on a read-only hive.
  EXPECT_EQ(Reg().DeleteValue(Hive::kLocalMachine, kKey, "Version"), DeleteOutcome::kFailed);
  EXPECT_EQ(Reg().DeleteValue(Hive::kLocalMachine, "SOFTWARE\\New", "Number"),
            DeleteOutcome::kKeyMissing);
  std::string text;
  EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, kKey, "Version", 259, &text));
  EXPECT_EQ(text, "1.69");
  EXPECT_TRUE(Reg().KeyExists(Hive::kLocalMachine, kKey));
  EXPECT_EQ(FileBytes(MachineHive()), before);
}

TEST_F(RegistryTest, ADamagedHiveFailsEveryCallAndIsLeftAsItWas) {
  // A real hive with a few hundred values, to cut short.
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Value" + std::to_string(i),
                                std::string(100, 'x')));
  }
  const std::string good = FileBytes(MachineHive());
  // Makes sure the file is large enough for its first half to be a believable but incomplete
  // database: the header is intact while later pages are gone.
  ASSERT_GT(good.size(), 8192u);
  struct Damage {
    const char* what;
    std::string bytes;
  };
  const Damage damages[] = {
      {"garbage", "\x13\x37\xde\xad\xbe\xef garbage that is no database\n"},
      {"text file", "[Options]\r\nVersion=1.69\r\n"},
      {"truncated database", good.substr(0, good.size() / 2)},
      {"header only", good.substr(0, 100)},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    { std::ofstream(MachineHive(), std::ios::binary | std::ios::trunc) << damage.bytes; }
    // Set afresh for each kind of damage, to show that failed reads leave both outputs alone.
    std::string text = "kept";
    uint32_t number = 3;
    EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, kKey, "Value1", 259, &text));
    EXPECT_FALSE(Reg().ReadNumber(Hive::kLocalMachine, kKey, "Value1", &number));
    EXPECT_FALSE(Reg().KeyExists(Hive::kLocalMachine, kKey));
    EXPECT_FALSE(Reg().WriteText(Hive::kLocalMachine, kKey, "Value1", "new"));
    EXPECT_FALSE(Reg().WriteNumber(Hive::kLocalMachine, "SOFTWARE\\New", "N", 1));
    // Not kKeyMissing: a hive that cannot be read gives no ground to say that the key is absent.
    EXPECT_EQ(Reg().DeleteValue(Hive::kLocalMachine, kKey, "Value1"), DeleteOutcome::kFailed);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(number, 3u);
    // The two writes and the delete must not start a new database over the damaged one, which
    // might still be worth recovering.
    EXPECT_EQ(FileBytes(MachineHive()), damage.bytes);
    // SQLite would play a leftover journal back into the hive at a later opening and so change it.
    EXPECT_FALSE(fs::exists(MachineHive() + "-journal"));
  }
}

TEST_F(RegistryTest, AHiveOfAnotherSchemaIsNeitherReadNorWritten) {
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1"));
  { RawHive(MachineHive()).Exec("PRAGMA user_version = 2"); }
  std::string text;
  // The tables are unchanged and only the version number differs from 1, so the number alone is
  // enough to refuse the hive.
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, kKey, "Version", 259, &text));
  EXPECT_FALSE(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "2"));
  EXPECT_EQ(Reg().DeleteValue(Hive::kLocalMachine, kKey, "Version"), DeleteOutcome::kFailed);

  // Somebody else's database (no version, tables of its own) is not taken over.
  { RawHive(UserHive()).Exec("CREATE TABLE notes(text)"); }
  // A database that never set user_version reports 0, just as a brand-new file does. Only the
  // table already in it shows that this is not an empty hive waiting for its schema.
  EXPECT_FALSE(Reg().WriteNumber(Hive::kCurrentUser, kKey, "N", 1));
  // A single name means that none of the registry's own tables was added.
  EXPECT_EQ(RawHive(UserHive()).Column("SELECT name FROM sqlite_master"), "notes");
}

TEST_F(RegistryTest, AHiveHeldLockedTooLongFailsTheCallAndLosesNothing) {
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1.69"));
  // A short wait, as each of the three calls below has to use it up before it fails.
  env_.SetEnv("VXUPDATE_REGISTRY_WAIT_MS", "200");
  RawHive holder(MachineHive());
  // An exclusive transaction keeps other connections from reading as well as from writing, which
  // is why the read below fails too.
  ASSERT_EQ(holder.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
  std::string text = "kept";
  EXPECT_FALSE(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1.70"));
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, kKey, "Version", 259, &text));
  EXPECT_EQ(Reg().DeleteValue(Hive::kLocalMachine, kKey, "Version"), DeleteOutcome::kFailed);
  EXPECT_EQ(text, "kept");
  ASSERT_EQ(holder.Exec("ROLLBACK"), SQLITE_OK);

  EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, kKey, "Version", 259, &text));
  EXPECT_EQ(text, "1.69");
  // Shows that the calls that gave up left no lock or half-finished transaction behind.
  EXPECT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1.70"));
}

TEST_F(RegistryTest, AHiveHeldBrieflyIsWaitedFor) {
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1.69"));
  RawHive holder(MachineHive());
  ASSERT_EQ(holder.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
  // A change that becomes visible only with the holder's commit. The last check finds it, which
  // proves that the waiting write did not lose the other one's work.
  ASSERT_EQ(holder.Exec("INSERT INTO reg_keys(path) VALUES('SOFTWARE\\Holder')"), SQLITE_OK);
  std::thread release([&] {
    // The wait setting is unset in SetUp, so the default wait has to be longer than these 300 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.Exec("COMMIT");
  });
  bool wrote = Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1.70");
  // The holder's connection is used by the thread, so the thread has to finish before the test
  // goes on and the connection is closed.
  release.join();
  EXPECT_TRUE(wrote);
  std::string text;
  EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, kKey, "Version", 259, &text));
  EXPECT_EQ(text, "1.70");
  EXPECT_TRUE(Reg().KeyExists(Hive::kLocalMachine, "software\\holder"));
}

// Holds the hive locked while "committing" every few milliseconds, as a
// process writing one value after another does (without the gaps between its
// transactions), for `hold`; then lets go.
class BusyHolder {
 public:
  BusyHolder(const std::string& hive, std::chrono::milliseconds hold) : raw_(hive) {
    // The lock is taken before the thread starts, so the hive is already held when the constructor
    // returns, and locked() can be read without synchronisation.
    locked_ = raw_.Exec("BEGIN EXCLUSIVE") == SQLITE_OK;
    thread_ = std::thread([this, hive, hold] {
      auto end = std::chrono::steady_clock::now() + hold;
      while (std::chrono::steady_clock::now() < end) {
        // Null times mean the current time. The content stays the same; only the changing file
        // times tell a waiting call that the hive is in use.
        utimensat(AT_FDCWD, hive.c_str(), nullptr, 0);  // a commit changes the file's times
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      raw_.Exec("COMMIT");
    });
  }
  // Blocks until the hold time is over. The join comes before raw_ is destroyed, so the thread
  // never commits on a closed connection.
  ~BusyHolder() { thread_.join(); }
  bool locked() const { return locked_; }

 private:
  RawHive raw_;
  bool locked_ = false;
  std::thread thread_;
};

// Beyond the wait while the hive keeps changing, but at most ten times the wait.
TEST_F(RegistryTest, AHiveOthersKeepChangingIsWaitedForUpToTenTimesTheWait) {
  struct Case {
    const char* wait_ms;
    int hold_ms;
    bool written;
  };
  // With a wait of 300 ms the limit is 3000 ms, so a hold of 1200 ms is outlasted and the write
  // succeeds. With 50 ms the limit is 500 ms, far short of 2000, and the write fails.
  for (const Case& c : {Case{"300", 1200, true}, Case{"50", 2000, false}}) {
    SCOPED_TRACE(c.wait_ms);
    // Puts the old version back, since the first case leaves 1.70 behind.
    ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1.69"));
    env_.SetEnv("VXUPDATE_REGISTRY_WAIT_MS", c.wait_ms);
    {
      // Leaving this block waits for the holder to let go, so the read further down finds the hive
      // free.
      BusyHolder holder(MachineHive(), std::chrono::milliseconds(c.hold_ms));
      ASSERT_TRUE(holder.locked());
      EXPECT_EQ(Reg().WriteText(Hive::kLocalMachine, kKey, "Version", "1.70"), c.written);
    }
    std::string text;
    EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, kKey, "Version", 259, &text));
    EXPECT_EQ(text, c.written ? "1.70" : "1.69");
  }
}

// Each writer's calls are short, but one writer's run of them can keep the
// other waiting for most of it; on a loaded machine that run outlasted the wait.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceBothKeepEveryValue) {
  constexpr int kValues = 300;
  // Both start from an empty hive, so that creating it and its schema races too.
  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    // An SQLite connection must not be carried across a fork, so the test makes no registry call
    // in the parent until both children have ended.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A test failure recorded in the child would not reach the parent, so failures are counted
      // and reported through the exit status.
      int failures = 0;
      for (int i = 0; i < kValues; ++i) {
        std::string name = "W" + std::to_string(writer) + "-" + std::to_string(i);
        // Texts go to a key of the writer's own and numbers to one key shared by both. The
        // writer's number in the value name keeps the shared ones apart, so neither process may
        // overwrite the other's.
        std::string key = std::string(kKey) + "\\Writer" + std::to_string(writer);
        if (!Reg().WriteText(Hive::kLocalMachine, key, name, "text " + name)) ++failures;
        if (!Reg().WriteNumber(Hive::kLocalMachine, kKey, name, static_cast<uint32_t>(i))) {
          ++failures;
        }
      }
      // Ends the child without running destructors or the rest of the test program, which belong
      // to the parent.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer saw a failed write";
  }
  // Counted and not checked one by one, so that a loss in the 1200 reads gives one number and not
  // a flood of messages.
  int missing = 0;
  for (int writer = 0; writer < 2; ++writer) {
    for (int i = 0; i < kValues; ++i) {
      std::string name = "W" + std::to_string(writer) + "-" + std::to_string(i);
      std::string key = std::string(kKey) + "\\Writer" + std::to_string(writer);
      std::string text;
      uint32_t number = 0;
      if (!Reg().ReadText(Hive::kLocalMachine, key, name, 259, &text) || text != "text " + name) {
        ++missing;
      }
      if (!Reg().ReadNumber(Hive::kLocalMachine, kKey, name, &number) ||
          number != static_cast<uint32_t>(i)) {
        ++missing;
      }
    }
  }
  EXPECT_EQ(missing, 0);
  // SQLite answers with the single row "ok" when it finds the file's structure sound, which the
  // reads above could not show for the whole file.
  EXPECT_EQ(RawHive(MachineHive()).Column("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace vx
