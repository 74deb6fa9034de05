// vxpatch: the publisher's patch tool.
//   vxpatch build OLD_DIR NEW_DIR PATCH [-j THREADS] [--level N] [--memory MIB]
//                 [--format 1|2] [--no-references] [--no-suffix]
//   vxpatch apply TARGET_DIR PATCH [-u]
//   vxpatch info PATCH
// Names from a patch, a tree or the command line are printed with vxpatch::Printable:
// control bytes come out as \xNN, so that no name can rewrite the terminal. The
// engine's messages (statuses, build errors) come escaped already.
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/command_line.h"
#include "tools/cli/progress_line.h"
#include "tools/vxpatch/engine_messages.h"
#include "vxpatch/apply.h"
#include "vxpatch/builder.h"
#include "vxpatch/disk.h"
#include "vxpatch/errors.h"
#include "vxpatch/format.h"

namespace {

using vx::tools::CommandSpec;
using vx::tools::ParsedCommand;
using vx::tools::UsageError;
using vxpatch::Printable;

constexpr char kBuildSynopsis[] = "Usage: vxpatch build [OPTION]... OLD_DIR NEW_DIR PATCH\n";
constexpr char kApplySynopsis[] = "Usage: vxpatch apply [-u] TARGET_DIR PATCH\n";
constexpr char kInfoSynopsis[] = "Usage: vxpatch info PATCH\n";

// Build looks its options up by the long names in this table, so a name changed here has to change
// in the Value and Has calls there too. The entries marked true are the ones whose text Build
// reads as a number; the two without the mark are plain flags.
const CommandSpec kBuild = {
    "vxpatch build",
    kBuildSynopsis,
    "Writes PATCH, which turns the folder tree OLD_DIR into NEW_DIR. The same trees always\n"
    "give the same bytes, whatever the threads and memory.\n"
    "\n"
    "  -j, --threads N     builder threads (default: one per core)\n"
    "  --level N           zstd level, 1 to 22 (default 19)\n"
    "  --memory MIB        what the build holds at once (default 512)\n"
    "  --format 1-4        the file format to write (default 4, the newest)\n"
    "  --no-references     format 2 and later: copy from no file the patch leaves unchanged\n"
    "  --no-suffix         format 1: no suffix-sort deltas\n"
    "  -h, --help          this text\n"
    "  --version           the toolkit's version\n"
    "\n"
    "Progress shows on one line of a terminal, as plain lines otherwise; the last line\n"
    "gives the patch's size, what it changes and the time taken.\n"
    "Exit status: 0 written, 1 not written, 2 a wrong command line.\n",
    {{"threads", 'j', true},
     {"level", 0, true},
     {"memory", 0, true},
     {"format", 0, true},
     {"no-references"},
     {"no-suffix"}}};

// The help text shows only -u, while Apply asks for the option under its long name, "skip-new".
const CommandSpec kApply = {
    "vxpatch apply",
    kApplySynopsis,
    "Applies PATCH to TARGET_DIR as the updater does: all or nothing, under a journal that\n"
    "the next apply finishes or undoes when one is killed half-way.\n"
    "\n"
    "  -u                  pass over files already in their new state\n"
    "  -h, --help          this text\n"
    "  --version           the toolkit's version\n"
    "\n"
    "An error names the engine's number (\"ept36\") and says what it means.\n"
    "Exit status: 0 applied, 1 not applied (the folder is unchanged), 2 a wrong command\n"
    "line.\n",
    {{"skip-new", 'u', false}}};

const CommandSpec kInfo = {
    "vxpatch info",
    kInfoSynopsis,
    "Lists what PATCH holds: its format, every file and folder it changes, adds or\n"
    "deletes, with sizes and digests, and the files it copies from.\n"
    "\n"
    "  -h, --help          this text\n"
    "  --version           the toolkit's version\n"
    "\n"
    "Exit status: 0 listed, 1 not a readable patch, 2 a wrong command line.\n",
    {}};

// Used when the first argument is none of the three commands, which covers a bare --help or
// --version and a mistyped command.
const CommandSpec kProgram = {"vxpatch",
                              "Usage: vxpatch build [OPTION]... OLD_DIR NEW_DIR PATCH\n"
                              "  or:  vxpatch apply [-u] TARGET_DIR PATCH\n"
                              "  or:  vxpatch info PATCH\n"
                              "  or:  vxpatch <command> --help\n",
                              "Builds, applies and lists patches of the Vexmoor 2 patch engine.\n"
                              "\n"
                              "  build     write the patch between two folder trees\n"
                              "  apply     apply a patch to a folder\n"
                              "  info      list what a patch holds\n"
                              "\n"
                              "  -h, --help          this text\n"
                              "  --version           the toolkit's version\n"
                              "\n"
                              "Each command's --help tells its options and exit status.\n",
                              {}};

// The engine's text of an error, and on a line of its own what it means.
void PrintEngineError(std::string_view text) {
  // The precision is passed along because a string_view need not end in a null byte.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  // "vxpatch: ept36 wrong contents: data/models.bin" gets a second line that starts with "vxpatch:
  // ept36:" and gives the sentence for 36. A text without a number, or with one that has no
  // sentence, stays a single line.
  if (std::optional<uint32_t> code = vxpatch::ErrorNumberIn(text)) {
    const std::string_view sentence = vxpatch::ErrorSentence(*code);
    if (!sentence.empty()) {
      std::fprintf(stderr, "vxpatch: ept%u: %.*s\n", *code, static_cast<int>(sentence.size()),
                   sentence.data());
    }
  }
}

// A number option within [low, high]; false (after the usage error) otherwise.
bool NumberOption(const ParsedCommand& command, const char* name, long long low, long long high,
                  uint64_t* value, int* code) {
  // An option that was not given leaves *value as it is, so the caller's initial value is the
  // default, and that counts as success.
  std::optional<std::string> text = command.Value(name);
  if (!text) return true;
  // The cast further down needs low to be zero or more, since a negative number would turn into a
  // huge unsigned one.
  std::optional<long long> n = vx::tools::ParseNumber(*text, low, high);
  if (!n) {
    *code = UsageError(kBuild, std::string("--") + name + " takes a number from " +
                                   std::to_string(low) + " to " + std::to_string(high));
    return false;
  }
  *value = static_cast<uint64_t>(*n);
  return true;
}

// Checks the whole command line before any work starts, then runs BuildPatch with a progress
// callback and sums up its statistics. Everything it prints itself goes to standard error.
int Build(int argc, char** argv) {
  ParsedCommand command;
  // A value here means that the command line has already been dealt with, as for --help, and is
  // the exit status to return.
  if (std::optional<int> done = ParseCommandLine(argc, argv, kBuild, &command)) return *done;
  if (command.operands.size() != 3) {
    return UsageError(kBuild, "an old folder, a new folder and a patch file are needed");
  }
  const std::vector<std::string>& names = command.operands;
  vxpatch::BuildOptions options;
  // Threads and memory start at zero, and that zero goes to the builder as it stands when the
  // option is missing; no number is chosen here.
  uint64_t threads = 0, level = 19, memory = 0, format = vxpatch::kFormatVersion;
  int code = 0;
  // The chain stops at the first bad option, so only one usage error is printed and code holds its
  // status.
  if (!NumberOption(command, "threads", 0, 1024, &threads, &code) ||
      !NumberOption(command, "level", 1, 22, &level, &code) ||
      !NumberOption(command, "memory", 0, 1 << 24, &memory, &code) ||
      !NumberOption(command, "format", vxpatch::kOldestVersion, vxpatch::kFormatVersion, &format,
                    &code)) {
    return code;
  }
  options.threads = static_cast<unsigned>(threads);
  options.level = static_cast<int>(level);
  // From MiB to bytes: 512 becomes 536870912. The largest value accepted, 1 << 24 MiB, becomes 1
  // << 44 bytes, which still fits in 64 bits.
  options.memory_budget = memory << 20;
  // Without --format the version that BuildOptions itself starts with stays in force; the summary
  // below reads it from there as well.
  if (command.Has("format")) options.version = static_cast<uint32_t>(format);
  // Both options are negative, so their absence is what turns the feature on.
  options.references = !command.Has("no-references");
  options.suffix_sort = !command.Has("no-suffix");

  const bool tty = isatty(STDERR_FILENO);
  vx::tools::ProgressLine progress(stderr, tty);
  const std::string shown_patch = Printable(names[2]);
  // The callback holds references to progress and shown_patch, so both have to live until
  // BuildPatch has returned.
  options.progress = [&](const vxpatch::BuildProgress& p) {
    progress.Show(shown_patch, p.phase, p.done, p.total);
  };
  // A steady clock, so that a change of the system time during a long build cannot distort the
  // duration.
  const auto started = std::chrono::steady_clock::now();
  vxpatch::BuildStats stats;
  std::string error;
  // The error goes out through the progress line object, not straight to the stream, because a
  // progress line may still be standing on the terminal.
  if (!vxpatch::BuildPatch(names[0], names[1], names[2], options, &stats, &error)) {
    progress.Print(stderr, "vxpatch: " + error);
    return 1;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  // The progress line has to go first, or the summary would be written onto it.
  progress.Clear();
  // Format 1 is summed up by its segments, later formats by chunks and references. The strings
  // built inside the call live until fprintf returns; moving their c_str() into a variable
  // beforehand would leave a dangling pointer.
  std::fprintf(
      stderr,
      "%s: %" PRIu64 " bytes; %" PRIu64 " changed, %" PRIu64 " added, %" PRIu64 " deleted, %" PRIu64
      " unchanged; %" PRIu64 " folders created, %" PRIu64 " deleted; %s; %s\n",
      shown_patch.c_str(), stats.patch_size, stats.changed, stats.added, stats.deleted,
      stats.unchanged, stats.folders_created, stats.folders_deleted,
      options.version == 1 ? ("segments: " + std::to_string(stats.segments_zstd) + " zstd, " +
                              std::to_string(stats.segments_suffix) + " suffix-sort")
                                 .c_str()
                           : (std::to_string(stats.chunks) + " chunks, " +
                              std::to_string(stats.references) + " unchanged files copied from")
                                 .c_str(),
      vx::tools::DurationText(took.count()).c_str());
  return 0;
}

// Turns the operands into the engine's one-line command, runs it, and prints what the engine
// reports through the listener. Progress goes to standard output and errors to standard error.
int Apply(int argc, char** argv) {
  ParsedCommand parsed;
  if (std::optional<int> done = ParseCommandLine(argc, argv, kApply, &parsed)) return *done;
  if (parsed.operands.size() != 2) {
    return UsageError(kApply, "a target folder and a patch file are needed");
  }
  const std::vector<std::string>& names = parsed.operands;
  const bool skip_new = parsed.Has("skip-new");
  // Both names are placed between double quotes in the command text, so a quote inside a name
  // would end it early and shift everything behind it.
  for (const std::string& name : names) {
    if (name.find('"') != std::string::npos) {
      return UsageError(kApply, "a name may not hold a double quote: " + Printable(name));
    }
  }
  // The same command text the updater passes to the engine's entry point.
  const std::string command =
      "\"" + names[0] + "\" \"" + names[1] + "\" " + (skip_new ? "-u " : "");
  const bool tty = isatty(STDOUT_FILENO);
  uint32_t files = 0, done = 0;
  bool reported = false;
  // What param points to depends on the message: a uint32_t for the file count and the progress, a
  // C string for a file's start and an error. The counters live outside the listener because they
  // carry over from one call to the next.
  const vxpatch::Listener listener = [&](uint32_t id, void* param) {
    switch (id) {
      case vxpatch::kMsgFileCount:
        files = *static_cast<uint32_t*>(param);
        std::printf("%u files\n", files);
        break;
      case vxpatch::kMsgFileStart:
        // The current file is not yet in done, so with two of five files finished this prints
        // [3/5]. On a terminal the line stays open for the percentage that follows; otherwise each
        // file gets a line of its own.
        std::printf("[%u/%u] %s%s", done + 1, files,
                    Printable(static_cast<const char*>(param)).c_str(), tty ? "" : "\n");
        break;
      case vxpatch::kMsgProgress:
        // The carriage return goes back to the start of the open line instead of adding a new one,
        // which makes sense only on a terminal. The percentage is an integer division and rounds
        // down.
        if (tty)
          std::printf("\r[%u/%u] %3u%%", done + 1, files,
                      *static_cast<uint32_t*>(param) * 100 / vxpatch::kProgressMax);
        break;
      case vxpatch::kMsgFileDone:
        // Counted only now, so that the start and progress messages of this file show the same
        // number.
        ++done;
        if (tty) std::printf("\n");
        break;
      case vxpatch::kMsgError:
        // Ends the open progress line and flushes it, so that the error on the other stream comes
        // after the progress it belongs to.
        if (tty) std::printf("\n");
        std::fflush(stdout);
        PrintEngineError(static_cast<const char*>(param));
        // Keeps the code after RunCommand from printing a second text for the same failure.
        reported = true;
        return false;  // as the updater does: an error ends the apply
      default:
        break;
    }
    // Without the flush, a line that has no line end yet could stay in the stdio buffer and show
    // up late.
    std::fflush(stdout);
    return true;
  };
  const uint32_t result = vxpatch::RunCommand(command, listener);
  if (result == 0) {
    std::printf("applied\n");
    return 0;
  }
  // A busy folder has its own text, and a stopped apply adds nothing. Another result is printed
  // only when the listener has shown no error: 36 becomes "vxpatch: ept36 apply failed", worded so
  // that PrintEngineError finds the number and adds its meaning.
  if (result == vxpatch::kResultBusy) {
    std::fprintf(stderr, "vxpatch: another apply is running on %s\n", Printable(names[0]).c_str());
  } else if (result != vxpatch::kResultStopped && !reported) {
    PrintEngineError("vxpatch: ept" + std::to_string(result) + " apply failed");
  }
  return 1;
}

// Lets ReadPatch read from an open file. The class does not close the descriptor, so the file has
// to stay open as long as the source is used; Info declares its handle first, which makes it the
// last to be destroyed.
class FileSource : public vxpatch::PatchSource {
 public:
  // The size is taken once, here, and is not asked for again if the file changes later.
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  int ReadAt(uint64_t offset, void* buffer, size_t size) override {
    return vxpatch::PosixDisk()->ReadAt(fd_, offset, buffer, size);
  }

 private:
  int fd_;
  uint64_t size_;
};

// Reads the patch's index through a FileSource and prints it: the files copied from, then the
// entries with their segments, then the chunk totals.
int Info(int argc, char** argv) {
  ParsedCommand command;
  if (std::optional<int> done = ParseCommandLine(argc, argv, kInfo, &command)) return *done;
  if (command.operands.size() != 1) return UsageError(kInfo, "one patch file is needed");
  const std::vector<std::string>& args = command.operands;
  vxpatch::Disk* disk = vxpatch::PosixDisk();
  vxpatch::Handle file;
  vxpatch::FileInfo info;
  // The file's information is asked for only after the open succeeded, since the handle means
  // nothing before that. Either failure gives the same message.
  if (vxpatch::OpenFile(disk, args[0], &file) != 0 || disk->Info(file.get(), &info) != 0) {
    std::fprintf(stderr, "vxpatch: cannot open %s\n", Printable(args[0]).c_str());
    return 1;
  }
  FileSource source(file.get(), info.size);
  vxpatch::PatchIndex index;
  const vxpatch::Status status = vxpatch::ReadPatch(source, &index);
  if (!status.ok()) {
    PrintEngineError(status.text);
    return 1;
  }
  // Indexed by the numeric value of entry.op, so the order must follow vxpatch::Op, and a new
  // operation needs its word here or the lookup runs past the end.
  static const char* const kOps[] = {"", "change", "add", "delete", "mkdir", "rmdir"};
  std::printf("format %u, %zu entries, %" PRIu64 " bytes\n", index.version, index.entries.size(),
              info.size);
  for (const vxpatch::Reference& reference : index.references) {
    std::printf("copied  %s  %" PRIu64 "\n", Printable(reference.path).c_str(), reference.size);
  }
  for (const vxpatch::Entry& entry : index.entries) {
    // The padding to seven columns lines the paths up, as the longest words have six letters.
    std::printf("%-7s %s", kOps[static_cast<int>(entry.op)], Printable(entry.path).c_str());
    // The old size is shown whenever there is an old file, its digest only for format 1 or for a
    // deleted file. Digests are cut to their first 12 hex digits, which is six bytes.
    if (entry.HasOld()) std::printf("  old %" PRIu64, entry.old_size);
    if (entry.HasOld() && (index.version == 1 || entry.op == vxpatch::Op::kDeleteFile))
      std::printf(" %s", vxpatch::HexOf(entry.old_sha).substr(0, 12).c_str());
    if (entry.HasNew())
      std::printf("  new %" PRIu64 " %s", entry.new_size,
                  vxpatch::HexOf(entry.new_sha).substr(0, 12).c_str());
    if (entry.flags & vxpatch::kFlagExecutable) std::printf("  executable");
    // The sources are positions in index.references, so each path printed here is also one of the
    // "copied" lines above.
    for (uint32_t source : entry.sources) {
      std::printf("  from %s", Printable(index.references[source].path).c_str());
    }
    std::printf("\n");
    // The old range reads as offset+length: "old 4096+512" means 512 bytes from offset 4096. The
    // method words are padded to the same width to keep the columns straight.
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

// Each command gets the arguments from its own word on, so that word takes the place of the
// program name: for "vxpatch info p.bin", Info sees two arguments, "info" and "p.bin".
int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "build") return Build(argc - 1, argv + 1);
  if (verb == "apply") return Apply(argc - 1, argv + 1);
  if (verb == "info") return Info(argc - 1, argv + 1);
  // Only a missing or unknown command, or an option in its place, gets here. No operand at all and
  // a word that is no command get different errors.
  ParsedCommand parsed;
  if (std::optional<int> done = ParseCommandLine(argc, argv, kProgram, &parsed)) return *done;
  if (parsed.operands.empty()) return UsageError(kProgram, "a command is needed");
  return UsageError(kProgram, "unknown command " + Printable(parsed.operands[0]));
}
