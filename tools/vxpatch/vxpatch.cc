// vxpatch: the publisher's patch tool.
//   vxpatch build OLD_DIR NEW_DIR PATCH [-j THREADS] [--level N] [--memory MIB]
//                 [--format 1|2] [--no-references] [--no-suffix]
//   vxpatch apply TARGET_DIR PATCH [-u]
//   vxpatch info PATCH
// Names from a patch, a tree or the command line are printed with vxpatch::Printable:
// control bytes come out as \xNN, so that no name can rewrite the terminal. The
// engine's messages (statuses, build errors) come escaped already.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vxpatch/apply.h"
#include "vxpatch/builder.h"
#include "vxpatch/disk.h"
#include "vxpatch/errors.h"
#include "vxpatch/format.h"

namespace {

using vxpatch::Printable;

int Usage() {
  std::fprintf(stderr,
               "usage: vxpatch build OLD_DIR NEW_DIR PATCH [-j THREADS] [--level N] "
               "[--memory MIB]\n"
               "                     [--format 1-4] [--no-references] [--no-suffix]\n"
               "       vxpatch apply TARGET_DIR PATCH [-u]\n"
               "       vxpatch info PATCH\n");
  return 2;
}

bool ParseNumber(const char* text, uint64_t* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

int Build(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  vxpatch::BuildOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    uint64_t value = 0;
    const bool has_value = i + 1 < args.size();
    if ((args[i] == "-j" || args[i] == "--threads") && has_value &&
        ParseNumber(args[i + 1].c_str(), &value)) {
      options.threads = static_cast<unsigned>(value);
      ++i;
    } else if (args[i] == "--level" && has_value && ParseNumber(args[i + 1].c_str(), &value) &&
               value >= 1 && value <= 22) {
      options.level = static_cast<int>(value);
      ++i;
    } else if (args[i] == "--memory" && has_value && ParseNumber(args[i + 1].c_str(), &value)) {
      options.memory_budget = value << 20;
      ++i;
    } else if (args[i] == "--format" && has_value && ParseNumber(args[i + 1].c_str(), &value) &&
               value >= vxpatch::kOldestVersion && value <= vxpatch::kFormatVersion) {
      options.version = static_cast<uint32_t>(value);
      ++i;
    } else if (args[i] == "--no-references") {
      options.references = false;
    } else if (args[i] == "--no-suffix") {
      options.suffix_sort = false;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage();
    } else {
      names.push_back(args[i]);
    }
  }
  if (names.size() != 3) return Usage();
  const bool tty = isatty(STDERR_FILENO);
  options.progress = [tty](const vxpatch::BuildProgress& progress) {
    if (!tty && progress.done != progress.total) return;
    std::fprintf(stderr, "%s%s %" PRIu64 "/%" PRIu64 "%s", tty ? "\r" : "", progress.phase,
                 progress.done, progress.total, tty ? "   " : "\n");
  };
  vxpatch::BuildStats stats;
  std::string error;
  if (!vxpatch::BuildPatch(names[0], names[1], names[2], options, &stats, &error)) {
    std::fprintf(stderr, "%svxpatch: %s\n", tty ? "\n" : "", error.c_str());
    return 1;
  }
  std::fprintf(
      stderr,
      "%s%s: %" PRIu64 " bytes; %" PRIu64 " changed, %" PRIu64 " added, %" PRIu64
      " deleted, %" PRIu64 " unchanged; %" PRIu64 " folders created, %" PRIu64 " deleted; %s\n",
      tty ? "\n" : "", Printable(names[2]).c_str(), stats.patch_size, stats.changed, stats.added,
      stats.deleted, stats.unchanged, stats.folders_created, stats.folders_deleted,
      options.version == 1 ? ("segments: " + std::to_string(stats.segments_zstd) + " zstd, " +
                              std::to_string(stats.segments_suffix) + " suffix-sort")
                                 .c_str()
                           : (std::to_string(stats.chunks) + " chunks, " +
                              std::to_string(stats.references) + " unchanged files copied from")
                                 .c_str());
  return 0;
}

int Apply(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  bool skip_new = false;
  for (const std::string& arg : args) {
    if (arg == "-u") {
      skip_new = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      names.push_back(arg);
    }
  }
  if (names.size() != 2) return Usage();
  for (const std::string& name : names) {
    if (name.find('"') != std::string::npos) {
      std::fprintf(stderr, "vxpatch: a name may not hold a double quote: %s\n",
                   Printable(name).c_str());
      return 2;
    }
  }
  // The same command text the updater passes to the engine's entry point.
  const std::string command =
      "\"" + names[0] + "\" \"" + names[1] + "\" " + (skip_new ? "-u " : "");
  const bool tty = isatty(STDOUT_FILENO);
  uint32_t files = 0, done = 0;
  const vxpatch::Listener listener = [&](uint32_t id, void* param) {
    switch (id) {
      case vxpatch::kMsgFileCount:
        files = *static_cast<uint32_t*>(param);
        std::printf("%u files\n", files);
        break;
      case vxpatch::kMsgFileStart:
        std::printf("[%u/%u] %s%s", done + 1, files,
                    Printable(static_cast<const char*>(param)).c_str(), tty ? "" : "\n");
        break;
      case vxpatch::kMsgProgress:
        if (tty)
          std::printf("\r[%u/%u] %3u%%", done + 1, files,
                      *static_cast<uint32_t*>(param) * 100 / vxpatch::kProgressMax);
        break;
      case vxpatch::kMsgFileDone:
        ++done;
        if (tty) std::printf("\n");
        break;
      case vxpatch::kMsgError:
        std::fprintf(stderr, "%s%s\n", tty ? "\n" : "", static_cast<const char*>(param));
        return false;  // as the updater does: an error ends the apply
      default:
        break;
    }
    std::fflush(stdout);
    return true;
  };
  const uint32_t result = vxpatch::RunCommand(command, listener);
  if (result == 0) {
    std::printf("applied\n");
    return 0;
  }
  if (result == vxpatch::kResultBusy) {
    std::fprintf(stderr, "vxpatch: another apply is running on %s\n", Printable(names[0]).c_str());
  } else if (result != vxpatch::kResultStopped) {
    std::fprintf(stderr, "vxpatch: apply failed with %u\n", result);
  }
  return 1;
}

class FileSource : public vxpatch::PatchSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  int ReadAt(uint64_t offset, void* buffer, size_t size) override {
    return vxpatch::PosixDisk()->ReadAt(fd_, offset, buffer, size);
  }

 private:
  int fd_;
  uint64_t size_;
};

int Info(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  vxpatch::Disk* disk = vxpatch::PosixDisk();
  vxpatch::Handle file;
  vxpatch::FileInfo info;
  if (vxpatch::OpenFile(disk, args[0], &file) != 0 || disk->Info(file.get(), &info) != 0) {
    std::fprintf(stderr, "vxpatch: cannot open %s\n", Printable(args[0]).c_str());
    return 1;
  }
  FileSource source(file.get(), info.size);
  vxpatch::PatchIndex index;
  const vxpatch::Status status = vxpatch::ReadPatch(source, &index);
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.text.c_str());
    return 1;
  }
  static const char* const kOps[] = {"", "change", "add", "delete", "mkdir", "rmdir"};
  std::printf("format %u, %zu entries, %" PRIu64 " bytes\n", index.version, index.entries.size(),
              info.size);
  for (const vxpatch::Reference& reference : index.references) {
    std::printf("copied  %s  %" PRIu64 "\n", Printable(reference.path).c_str(), reference.size);
  }
  for (const vxpatch::Entry& entry : index.entries) {
    std::printf("%-7s %s", kOps[static_cast<int>(entry.op)], Printable(entry.path).c_str());
    if (entry.HasOld()) std::printf("  old %" PRIu64, entry.old_size);
    if (entry.HasOld() && (index.version == 1 || entry.op == vxpatch::Op::kDeleteFile))
      std::printf(" %s", vxpatch::HexOf(entry.old_sha).substr(0, 12).c_str());
    if (entry.HasNew())
      std::printf("  new %" PRIu64 " %s", entry.new_size,
                  vxpatch::HexOf(entry.new_sha).substr(0, 12).c_str());
    if (entry.flags & vxpatch::kFlagExecutable) std::printf("  executable");
    for (uint32_t source : entry.sources) {
      std::printf("  from %s", Printable(index.references[source].path).c_str());
    }
    std::printf("\n");
    for (const vxpatch::Segment& segment : entry.segments) {
      std::printf("        %s  old %" PRIu64 "+%" PRIu64 "  new %" PRIu64 "  data %" PRIu64 "\n",
                  segment.method == vxpatch::Method::kZstd ? "zstd  " : "suffix",
                  segment.old_offset, segment.old_length, segment.new_length, segment.data_length);
    }
  }
  if (index.version >= 2) {
    std::printf("%zu chunks, %" PRIu64 " bytes of data\n", index.chunks.size(),
                vxpatch::DataSize(index));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string verb = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (verb == "build") return Build(args);
  if (verb == "apply") return Apply(args);
  if (verb == "info") return Info(args);
  return Usage();
}
