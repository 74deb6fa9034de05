// Hostile patches made to exhaust an apply's memory: deep paths, many entries, folders
// and chunks. Beyond the format's limits they are refused before the target is
// touched; at the limits they are applied in a child process, whose peak memory must
// stay within 64 MiB of a child that applies an empty patch.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "engine/src/exe_transform.h"
#include "tests/engine/engine_test_util.h"
#include "vxpatch/format.h"
#include "vxpatch/paths.h"

namespace vxpatch::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr long kAllowedKb = 64 * 1024;

// A path of `depth` components and `length` bytes, told apart by `n` (its first
// component); components of at most 255 bytes.
std::string DeepPath(size_t n, size_t depth, size_t length) {
  std::string path = "n" + std::to_string(n);
  const size_t rest = length - path.size() - (depth - 1);  // bytes of the other components
  for (size_t i = 1; i < depth; ++i) {
    path += "/" + std::string(rest / (depth - 1) + (i <= rest % (depth - 1) ? 1 : 0), 'x');
  }
  return path;
}

// The bytes a path counts against the name limits: its own and its folders'.
size_t NameBytes(const std::string& path) {
  size_t bytes = path.size();
  for (size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    bytes += slash;
  }
  return bytes;
}

// A name of exactly `size` bytes, told apart by `n`.
std::string Name(size_t n, size_t size) {
  std::string name = "n" + std::to_string(n);
  name.append(size - name.size(), 'x');
  return name;
}

Entry Folder(Op op, std::string path) {
  Entry entry;
  entry.op = op;
  entry.path = std::move(path);
  return entry;
}

// An added file of `size` bytes with version 1 segments of at most `segment` bytes.
Entry Added(std::string path, uint64_t size, uint32_t version, uint64_t segment = 1 << 20) {
  Entry entry;
  entry.op = Op::kAdd;
  entry.path = std::move(path);
  entry.new_size = size;
  for (uint64_t at = 0; version == 1 && at < size; at += segment) {
    entry.segments.push_back({Method::kZstd, 0, 0, std::min(segment, size - at), 1, 0});
  }
  return entry;
}

// Version 2: one chunk of one data byte for each 2^20 new bytes, small files packed.
void AddChunks(PatchIndex* index) {
  uint64_t used = 0;
  for (const Entry& entry : index->entries) {
    if (!entry.HasNew() || entry.new_size == 0) continue;
    if (used && used + entry.new_size > kChunkSize) used = 0;
    for (uint64_t offset = 0; offset < entry.new_size;) {
      if (used == 0) index->chunks.push_back({0, 1, 0});
      const uint64_t length = std::min(kChunkSize - used, entry.new_size - offset);
      index->chunks.back().new_length += length;
      offset += length;
      used = (used + length) % kChunkSize;
    }
  }
}

struct Bomb {
  const char* name;
  uint32_t expected;  // the apply's result
  std::function<void(PatchIndex*)> make;
  // Where the apply is made to stop (a patch at the limits would otherwise write
  // tens of thousands of files).
  std::function<void(FaultDisk&)> stop = [](FaultDisk&) {};
};

void PrintTo(const Bomb& bomb, std::ostream* out) { *out << bomb.name; }

struct Outcome {
  uint32_t result = 0;
  long grown_kb = 0;  // peak resident memory of the apply, beyond what the process had
};

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// Applies in a forked child and measures how much its resident memory grew at most.
// The child first gives back the heap it inherited as free, then resets its peak
// (clear_refs 5), so that what the apply allocates is counted.
Outcome ApplyInChild(const std::string& target, const std::string& patch,
                     const std::function<void(FaultDisk&)>& stop) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    FaultDisk disk;
    stop(disk);
    Outcome outcome;
    if (!kSanitized) {
      // A net for a regression, so that it fails here and not on the machine.
      const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
      setrlimit(RLIMIT_DATA, &limit);
      malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";
    }
    const long start = StatusKb("VmRSS:");
    ApplyOptions options;
    options.skip_new = true;
    options.disk = &disk;
    outcome.result = ApplyPatch(target, patch, options, {});
    outcome.grown_kb = StatusKb("VmHWM:") - start;
    const ssize_t ignored = write(pipe_fds[1], &outcome, sizeof outcome);
    (void)ignored;
    _exit(0);
  }
  close(pipe_fds[1]);
  Outcome outcome;
  outcome.result = ~0u;
  if (read(pipe_fds[0], &outcome, sizeof outcome) != sizeof outcome)
    ADD_FAILURE() << "the child died";
  close(pipe_fds[0]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return outcome;
}

class PatchBombTest : public EngineTest,
                      public ::testing::WithParamInterface<std::tuple<Bomb, uint32_t>> {};

TEST_P(PatchBombTest, IsRefusedOrAppliedInBoundedMemory) {
  const auto& [bomb, version] = GetParam();
  fs::create_directories(target_);
  WriteFile(target_ + "/game.exe", "the game");
  const Tree before = ReadTree(target_);
  PatchIndex index;
  index.version = version;
  bomb.make(&index);
  if (version >= 2) AddChunks(&index);
  WriteFile(patch_, AssemblePatch(std::string(DataSize(index), 'd'), index));
  index = PatchIndex();

  const std::string empty = work_ + "/empty.rtp";
  PatchIndex nothing;
  nothing.version = version;
  WriteFile(empty, AssemblePatch("", nothing));
  const Outcome baseline = ApplyInChild(target_, empty, [](FaultDisk&) {});
  ASSERT_EQ(baseline.result, 0u);

  const Outcome outcome = ApplyInChild(target_, patch_, bomb.stop);
  EXPECT_EQ(outcome.result, bomb.expected);
  RecordProperty("grown_kb", std::to_string(outcome.grown_kb));
  RecordProperty("empty_patch_kb", std::to_string(baseline.grown_kb));
  EXPECT_EQ(ReadTree(target_), before);
  if (!kSanitized) {
    EXPECT_LE(outcome.grown_kb - baseline.grown_kb, kAllowedKb)
        << "the apply grew by " << outcome.grown_kb << " KB, that of an empty patch by "
        << baseline.grown_kb << " KB";
  }
}

// Names: entries, references and the folders they lie in; at the limits, in both
// count and bytes.
constexpr size_t kNameSize = kMaxNameBytes / kMaxNames;

INSTANTIATE_TEST_SUITE_P(
    Bombs, PatchBombTest,
    ::testing::Combine(
        ::testing::Values(
            // 10,000 folders to delete, 510 deep, 1023 bytes each: an 18 KB patch.
            Bomb{"DeepPathsBeyondTheLimit", kInvalidPatch,
                 [](PatchIndex* index) {
                   for (size_t i = 0; i < 10000; ++i) {
                     index->entries.push_back(
                         Folder(Op::kDeleteFolder, DeepPath(i, 510, kMaxPathLength - 1)));
                   }
                 }},
            // As deep and long as paths may be, as many as the name bytes allow.
            Bomb{"DeepestPaths", kOk,
                 [](PatchIndex* index) {
                   for (size_t i = 0, bytes = 0;; ++i) {
                     const std::string path = DeepPath(i, kMaxPathDepth, kMaxPathLength);
                     if ((bytes += NameBytes(path)) > kMaxNameBytes) break;
                     index->entries.push_back(Folder(Op::kDeleteFolder, path));
                   }
                 }},
            Bomb{"TooManyNames", kInvalidPatch,
                 [](PatchIndex* index) {
                   for (size_t i = 0; i <= kMaxNames; ++i) {
                     index->entries.push_back(Folder(Op::kDeleteFolder, Name(i, 8)));
                   }
                 }},
            Bomb{"TooManyNameBytes", kInvalidPatch,
                 [](PatchIndex* index) {
                   for (size_t i = 0, bytes = 0; bytes <= kMaxNameBytes; ++i) {
                     const std::string path = DeepPath(i, 8, 1000);
                     bytes += NameBytes(path);
                     index->entries.push_back(Folder(Op::kDeleteFolder, path));
                   }
                 }},
            Bomb{"TooManyFolders", kInvalidPatch,
                 [](PatchIndex* index) {
                   for (size_t i = 0; i < kMaxNames / 2 + 1; ++i) {
                     index->entries.push_back(Folder(Op::kDeleteFolder, Name(i, 8) + "/x"));
                   }
                 }},
            Bomb{"ManyFoldersToDelete", kOk,
                 [](PatchIndex* index) {
                   for (size_t i = 0; i < kMaxNames; ++i) {
                     index->entries.push_back(Folder(Op::kDeleteFolder, Name(i, kNameSize)));
                   }
                 }},
            Bomb{"ManyFoldersToCreate", kNewFileCreate,
                 [](PatchIndex* index) {
                   for (size_t i = 0; i < kMaxNames; ++i) {
                     index->entries.push_back(Folder(Op::kCreateFolder, Name(i, kNameSize)));
                   }
                 },
                 [](FaultDisk& disk) { disk.Fail("mkdir", "n", EIO); }},
            // Every added file in one new folder, and in version 2 the most chunks too.
            Bomb{"ManyFilesToAdd", kTempFile,
                 [](PatchIndex* index) {
                   const uint32_t version = index->version;
                   for (size_t i = 0; i + 2 < kMaxNames; ++i) {
                     index->entries.push_back(Added("d/" + Name(i, kNameSize - 2), 1, version));
                   }
                   const uint64_t big = version >= 2 ? (kMaxChunks - 1) * kChunkSize : 2;
                   index->entries.push_back(Added("d/big", big, version));
                 },
                 [](FaultDisk& disk) {
                   disk.SetFreeSpace(uint64_t{1} << 60);
                   disk.Fail("create", ".new", EIO);
                 }}),
        ::testing::Values(1u, 2u, 3u, 4u)),
    [](const ::testing::TestParamInfo<std::tuple<Bomb, uint32_t>>& info) {
      return std::string(std::get<0>(info.param).name) + "V" +
             std::to_string(std::get<1>(info.param));
    });

// Format 3: the movement of a program, at the limit of steps and beyond it.
Entry ProgramChange(uint64_t steps) {
  Entry entry;
  entry.op = Op::kChange;
  entry.path = "game.exe";
  entry.old_size = 8;
  entry.new_size = 1;
  entry.flags = kFlagTransform;
  std::string movement;
  uint64_t n = steps;
  while (n >= 0x80) {
    movement.push_back(static_cast<char>((n & 0x7f) | 0x80));
    n >>= 7;
  }
  movement.push_back(static_cast<char>(n));
  for (uint64_t k = 0; k < steps; ++k) movement += "\x01\x02";
  entry.movement = movement;
  return entry;
}

INSTANTIATE_TEST_SUITE_P(
    Transform, PatchBombTest,
    ::testing::Combine(
        ::testing::Values(
            // Every step decoded, the old file found to be no program, the delta refused.
            Bomb{"ProgramWithTheMostSteps", kInvalidPatch,
                 [](PatchIndex* index) { index->entries.push_back(ProgramChange(kMaxSteps)); }},
            Bomb{
                "TooManySteps", kInvalidPatch,
                [](PatchIndex* index) { index->entries.push_back(ProgramChange(kMaxSteps + 1)); }}),
        ::testing::Values(3u, 4u)),
    [](const ::testing::TestParamInfo<std::tuple<Bomb, uint32_t>>& info) {
      return std::string(std::get<0>(info.param).name) + "V" +
             std::to_string(std::get<1>(info.param));
    });

}  // namespace
}  // namespace vxpatch::testing
