// Helpers of the engine's tests: folder trees in memory and on disk, reproducible
// bytes, a fault-injecting disk, and a fixture with old, new and target folders.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vxpatch/apply.h"
#include "vxpatch/builder.h"
#include "vxpatch/disk.h"
#include "vxpatch/errors.h"

namespace vxpatch::testing {

namespace fs = std::filesystem;

// A folder tree: relative path -> contents; a folder is the value kFolder.
using Tree = std::map<std::string, std::string>;
inline const std::string kFolder = "<folder>";

inline std::string Bytes(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// Text-like bytes: words from a small vocabulary, as game tables are.
inline std::string Words(uint32_t seed, size_t size) {
  static const char* const kWords[] = {"sword ",  "shield ", "potion ", "10 ",    "****\n",
                                       "dragon ", "0.5 ",    "gold ",   "fire\n", "label "};
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) out += kWords[random() % 10];
  out.resize(size);
  return out;
}

// Changes `count` runs of a few bytes, reproducibly.
inline std::string Edit(std::string data, uint32_t seed, int count) {
  std::mt19937 random(seed);
  for (int i = 0; i < count && !data.empty(); ++i) {
    const size_t at = random() % data.size();
    const size_t n = std::min<size_t>(1 + random() % 32, data.size() - at);
    for (size_t k = 0; k < n; ++k) data[at + k] = static_cast<char>(random());
  }
  return data;
}

inline void WriteFile(const std::string& path, const std::string& contents) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void MakeTree(const std::string& root, const Tree& tree) {
  fs::create_directories(root);
  for (const auto& [path, contents] : tree) {
    if (contents == kFolder) {
      fs::create_directories(root + "/" + path);
    } else {
      WriteFile(root + "/" + path, contents);
    }
  }
}

// Everything below `root`, hidden files included; a link reads as "<link>".
inline Tree ReadTree(const std::string& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string path = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      tree[path] = "<link>";
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      tree[path] = kFolder;
    } else {
      tree[path] = ReadFile(it->path().string());
    }
  }
  return tree;
}

inline std::string MakeTempFolder(const char* tag) {
  std::string pattern = (fs::temp_directory_path() / (std::string("vxengine-") + tag + "-XXXXXX"));
  if (!mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// Two builds of a generated x86-64 program, as a point release changes one (compiled
// once per process with g++; empty without it).
inline std::string TestProgram(int version) {
  static const std::vector<std::string> programs = [] {
    const std::string folder = MakeTempFolder("programs");
    std::vector<std::string> built;
    for (int v = 0; v < 2; ++v) {
      std::string source;
      for (int i = 0; i < 300; ++i) {
        const int k = (v && i % 37 == 0) ? i * 7 + 3 : i * 7;
        source += "long f" + std::to_string(i) + "(long x) { long r = x * " +
                  std::to_string(k + 11) + "; for (int j = 0; j < (x & 7); ++j) r ^= r << " +
                  std::to_string(i % 13 + 1) + "; return r + " + std::to_string(k) + "; }\n";
      }
      if (v) source += "long extra(long x) { return x * 12345 + 678; }\n";
      source += "int main(int argc, char**) { long t = 0;\n";
      for (int i = 0; i < 300; ++i) source += "  t += f" + std::to_string(i) + "(argc);\n";
      source += "  return (int)(t & 1); }\n";
      const std::string base = folder + "/prog" + std::to_string(v);
      WriteFile(base + ".cc", source);
      const std::string command = "g++ -O1 -o '" + base + "' '" + base + ".cc' 2>/dev/null";
      built.push_back(std::system(command.c_str()) == 0 ? ReadFile(base) : std::string());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return built;
  }();
  return programs[version];
}

// Two builds of a 32-bit Windows DLL (mingw-w64) that export their functions and throw
// C++ exceptions (so that it has a frame table), the second with some of them changed;
// empty where no such compiler is installed.
inline std::string TestDll(int version) {
  static const std::vector<std::string> dlls = [] {
    const std::string folder = MakeTempFolder("dlls");
    std::vector<std::string> built;
    for (int v = 0; v < 2; ++v) {
      std::string source = "#include <stdexcept>\n";
      for (int i = 0; i < 300; ++i) {
        const int k = (v && i % 37 == 0) ? i * 7 + 3 : i * 7;
        source += "extern \"C\" __declspec(dllexport) long f" + std::to_string(i) +
                  "(long x) { if (x < " + std::to_string(-k) +
                  ") throw std::runtime_error(\"x\"); long r = x * " + std::to_string(k + 11) +
                  "; try { if (r == 5) throw 1; } catch (int) { r = 3; } return r + " +
                  std::to_string(k) + "; }\n";
      }
      const std::string base = folder + "/lib" + std::to_string(v);
      WriteFile(base + ".cc", source);
      const std::string command =
          "i686-w64-mingw32-g++ -O1 -shared -s -o '" + base + ".dll' '" + base + ".cc' 2>/dev/null";
      built.push_back(std::system(command.c_str()) == 0 ? ReadFile(base + ".dll") : std::string());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return built;
  }();
  return dlls[version];
}

// Runs a shell command: its exit status, and what it wrote to either output.
inline int RunTool(const std::string& command, std::string* output) {
  output->clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes chosen calls of the real disk fail. A rule matches an operation by name
// ("create", "read", "write", "rename", "unlink", "sync", "mkdir", "open", "lock")
// and a name that contains `pattern` (for fd calls: the name the fd was opened by).
// Safe to call from several threads, as the engine does.
class FaultDisk : public Disk {
 public:
  struct Rule {
    std::string op;
    std::string pattern;
    int error;
    int skip = 0;  // matching calls to let through first
  };

  void Fail(const std::string& op, const std::string& pattern, int error, int skip = 0) {
    rules_.push_back({op, pattern, error, skip});
  }
  // Runs `action` once, just before the first call that such a rule would match (after
  // `skip` matching calls).
  void Before(const std::string& op, const std::string& pattern, std::function<void()> action,
              int skip = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.push_back({op, pattern, std::move(action), skip});
  }
  void SetFreeSpace(uint64_t bytes) {
    free_ = bytes;
    has_free_ = true;
  }
  int calls(const std::string& op) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
  }

  int OpenFolder(const std::string& path, int* dir) override {
    return Track(real_->OpenFolder(path, dir), dir, path);
  }
  int OpenFile(const std::string& path, int* fd) override {
    if (int e = Check("open", path)) return e;
    return Track(real_->OpenFile(path, fd), fd, path);
  }
  int OpenAt(int dir, const std::string& name, OpenMode mode, int* fd) override {
    if (int e = Check(mode == OpenMode::kCreate ? "create" : "open", name)) return e;
    return Track(real_->OpenAt(dir, name, mode, fd), fd, name);
  }
  int InfoAt(int dir, const std::string& name, FileInfo* info) override {
    return real_->InfoAt(dir, name, info);
  }
  int Info(int fd, FileInfo* info) override { return real_->Info(fd, info); }
  int ListFolder(int dir, std::vector<std::string>* names) override {
    return real_->ListFolder(dir, names);
  }
  int ReadAt(int fd, uint64_t offset, void* buffer, size_t size) override {
    if (int e = Check("read", NameOf(fd))) return e;
    return real_->ReadAt(fd, offset, buffer, size);
  }
  int Write(int fd, const void* data, size_t size) override {
    if (int e = Check("write", NameOf(fd))) return e;
    return real_->Write(fd, data, size);
  }
  int SetMode(int fd, uint32_t mode) override { return real_->SetMode(fd, mode); }
  int Sync(int fd) override {
    if (int e = Check("sync", NameOf(fd))) return e;
    return real_->Sync(fd);
  }
  int Close(int fd) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      names_.erase(fd);
    }
    return real_->Close(fd);
  }
  int StartWriteback(int fd) override { return real_->StartWriteback(fd); }
  int RenameAt(int from_dir, const std::string& from, int to_dir, const std::string& to) override {
    if (int e = Check("rename", from + " -> " + to)) return e;
    return real_->RenameAt(from_dir, from, to_dir, to);
  }
  int UnlinkAt(int dir, const std::string& name) override {
    if (int e = Check("unlink", name)) return e;
    return real_->UnlinkAt(dir, name);
  }
  int MakeFolderAt(int dir, const std::string& name) override {
    if (int e = Check("mkdir", name)) return e;
    return real_->MakeFolderAt(dir, name);
  }
  int RemoveFolderAt(int dir, const std::string& name) override {
    return real_->RemoveFolderAt(dir, name);
  }
  int FreeSpace(int dir, uint64_t* bytes) override {
    if (has_free_) {
      *bytes = free_;
      return 0;
    }
    return real_->FreeSpace(dir, bytes);
  }
  int Lock(int dir, const std::string& name, int* fd) override {
    if (int e = Check("lock", name)) return e;
    return real_->Lock(dir, name, fd);
  }
  void Unlock(int dir, const std::string& name, int fd) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      names_.erase(fd);
    }
    real_->Unlock(dir, name, fd);
  }

 private:
  std::string NameOf(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = names_.find(fd);
    return found == names_.end() ? std::string() : found->second;
  }
  int Check(const std::string& op, const std::string& name) {
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (Action& candidate : actions_) {
        if (candidate.action && candidate.op == op &&
            name.find(candidate.pattern) != std::string::npos) {
          if (candidate.skip > 0) {
            --candidate.skip;
            continue;
          }
          action = std::move(candidate.action);
          candidate.action = nullptr;
          break;
        }
      }
    }
    if (action) action();
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_[op];
    for (Rule& rule : rules_) {
      if (rule.op == op && name.find(rule.pattern) != std::string::npos) {
        if (rule.skip > 0) {
          --rule.skip;
          continue;
        }
        return rule.error;
      }
    }
    return 0;
  }
  int Track(int error, int* fd, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error) names_[*fd] = name;
    return error;
  }

  Disk* real_ = PosixDisk();
  std::mutex mutex_;
  std::vector<Rule> rules_;
  struct Action {
    std::string op, pattern;
    std::function<void()> action;
    int skip = 0;
  };
  std::vector<Action> actions_;
  std::map<int, std::string> names_;
  std::map<std::string, int> calls_;
  uint64_t free_ = 0;
  bool has_free_ = false;
};

// One callback as the engine sent it.
struct Call {
  uint32_t id;
  std::string text;     // ids 1, 3, 4, 7
  uint32_t number = 0;  // ids 2, 5, 6
};

// Old, new and target folders, a patch path, and apply with recorded callbacks.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = MakeTempFolder("work");
    old_ = work_ + "/old";
    new_ = work_ + "/new";
    target_ = work_ + "/target";
    patch_ = work_ + "/update.rtp";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(work_, ignored);
  }

  // Builds the patch from the two trees and puts a copy of the old tree in target_.
  void Prepare(const Tree& before, const Tree& after, BuildOptions options = {}) {
    MakeTree(old_, before);
    MakeTree(new_, after);
    MakeTree(target_, before);
    std::string error;
    ASSERT_TRUE(BuildPatch(old_, new_, patch_, options, &stats_, &error)) << error;
  }

  // Applies patch_ to target_; `stop_at` > 0 answers stop to that callback (1-based).
  uint32_t Apply(bool skip_new = true, Disk* disk = nullptr, size_t stop_at = 0) {
    calls_.clear();
    ApplyOptions options;
    options.skip_new = skip_new;
    options.disk = disk;
    return ApplyPatch(target_, patch_, options, [&](uint32_t id, void* param) {
      Call call{id, {}, 0};
      if (id == kMsgPhase || id == kMsgError || id == kMsgCommit || id == kMsgFileStart) {
        call.text = static_cast<const char*>(param);
      } else if (id == kMsgCheck || id == kMsgProgress || id == kMsgFileCount) {
        call.number = *static_cast<const uint32_t*>(param);
      }
      calls_.push_back(call);
      return calls_.size() != stop_at;
    });
  }

  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const Call& call : calls_) {
      if (call.id == kMsgError) errors.push_back(call.text);
    }
    return errors;
  }

  std::string work_, old_, new_, target_, patch_;
  BuildStats stats_;
  std::vector<Call> calls_;
};

}  // namespace vxpatch::testing
