// vxpublish: the publisher's command.
//
//   vxpublish release <description.toml> <server root> [--threads N]
//   vxpublish serve <server root> [--address A] [--http-port N | --no-http]
//                   [--udp-port N | --no-udp] [--max-connections N] [--max-per-address N]
//   vxpublish keygen <secret key file> [<public key file>]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/services_posix.h"
#include "tools/cli/command_line.h"
#include "tools/cli/progress_line.h"
#include "tools/publish/description.h"
#include "tools/publish/log_queue.h"
#include "tools/publish/os_services.h"
#include "tools/publish/release.h"
#include "tools/publish/server.h"
#include "tools/publish/signing.h"

namespace {

using vx::tools::CommandSpec;
using vx::tools::ParsedCommand;
using vx::tools::UsageError;

// Lines the serve command's log holds while its output is slow; beyond,
// lines are dropped and counted.
constexpr size_t kQueuedLogLines = 10000;

// The synopses as GNU programs write them ("Usage:", "  or:"), which help2man
// turns into the man page's synopsis.
constexpr char kReleaseSynopsis[] =
    "Usage: vxpublish release <description.toml> <server root> [--threads N]\n";
constexpr char kServeSynopsis[] = "Usage: vxpublish serve <server root> [OPTION]...\n";
constexpr char kKeygenSynopsis[] =
    "Usage: vxpublish keygen [--] <secret key file> [<public key file>]\n";

// The table at the end declares the options that take part in parsing; Release looks the value up
// again by the same name, so a renamed option must change in both places and in the help text.
const CommandSpec kRelease = {
    "vxpublish release",
    kReleaseSynopsis,
    "Builds the server root that the updater reads from a release description: the\n"
    "information files, the patch archives with their checksums, the updater's packages,\n"
    "the configuration files, the version lookup table, talk tables and optional content,\n"
    "signed when the description names a secret key. The root holds the old release or\n"
    "the whole new one at every moment.\n"
    "\n"
    "  --threads N   patch builder threads (default: one per core)\n"
    "  -h, --help    this text\n"
    "  --version     the toolkit's version\n"
    "\n"
    "Progress shows on one line of a terminal, as plain lines otherwise; each patch ends\n"
    "with a line of its sizes and the time it took.\n"
    "Exit status: 0 done, 1 the release failed (the problems are listed as\n"
    "<file>:<line>: <field>: <what>), 2 a wrong command line.\n",
    {{"threads", 0, true}}};

// The defaults quoted in this text are set elsewhere: the ports in Serve, the connection limits in
// HttpLimits. Changing one of them means changing the text too.
const CommandSpec kServe = {
    "vxpublish serve",
    kServeSynopsis,
    "Serves a server root on one IPv4 address: every file over HTTP, and the patch\n"
    "version server over UDP, which answers \"BPUS\" + key with \"BPSU\" + the information\n"
    "file vxm2_<key>.txt. Files are read for every request, so a release that replaces\n"
    "the root, or a link to a root that is switched, is served at once.\n"
    "\n"
    "  --address A           the IPv4 address to bind (default 127.0.0.1)\n"
    "  --http-port N         the HTTP port (default 8080; 0: the system chooses)\n"
    "  --no-http             no HTTP: only the version server, beside another web server\n"
    "                        (not with --http-port)\n"
    "  --udp-port N          the version server's port (default 5121; 0: the system chooses)\n"
    "  --no-udp              no version server (not with --udp-port)\n"
    "  --max-connections N   HTTP connections at once (default 1000)\n"
    "  --max-per-address N   HTTP connections from one client address (default 32)\n"
    "  -h, --help            this text\n"
    "  --version             the toolkit's version\n"
    "\n"
    "The bound ports are printed as \"http <address>:<port>\" and \"udp <address>:<port>\"\n"
    "when serving starts; each request gives one line. SIGINT or SIGTERM stops it (exit\n"
    "status 0); SIGHUP only logs which folder the root now leads to.\n"
    "Exit status: 0 stopped by a signal, 1 the root or a port could not be used, 2 a\n"
    "wrong command line.\n",
    {{"address", 0, true},
     {"http-port", 0, true},
     {"no-http"},
     {"udp-port", 0, true},
     {"no-udp"},
     {"max-connections", 0, true},
     {"max-per-address", 0, true}}};

const CommandSpec kKeygen = {
    "vxpublish keygen",
    kKeygenSynopsis,
    "Writes a new Ed25519 key pair for signing releases: the secret key (mode 600) and\n"
    "the public key (default: the secret key file's name + \".pub\"), and prints the\n"
    "public key, which players set as the updater's publisher key. Never overwrites a\n"
    "file. A file name that begins with \"-\" must follow \"--\".\n"
    "\n"
    "  -h, --help    this text\n"
    "  --version     the toolkit's version\n"
    "\n"
    "Exit status: 0 written, 1 not written, 2 a wrong command line.\n",
    {}};

// Used only when the first word is none of the three commands, so its parse deals with the
// program's own options and with mistakes. The commands' synopses are repeated here and must be
// kept in step with their own specs.
const CommandSpec kProgram = {
    "vxpublish",
    "Usage: vxpublish release <description.toml> <server root> [--threads N]\n"
    "  or:  vxpublish serve <server root> [OPTION]...\n"
    "  or:  vxpublish keygen [--] <secret key file> [<public key file>]\n"
    "  or:  vxpublish <command> --help\n",
    "The publisher's toolkit for the Vexmoor 2 updater.\n"
    "\n"
    "  release   build a server root from a release description\n"
    "  serve     serve a server root over HTTP and as the UDP version server\n"
    "  keygen    make a key pair that signs releases\n"
    "\n"
    "  -h, --help    this text\n"
    "  --version     the toolkit's version\n"
    "\n"
    "Each command's --help tells its options and exit status.\n",
    {}};

// The length is passed explicitly because a string_view need not end in a null byte. The flush
// puts the line out at once even when standard output is a pipe or a file, where it would
// otherwise sit in the buffer.
void PrintLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Runs in two stages: the description is first turned into a checked description and facts, then
// the root is built from both. Returns the process's exit status: 0 done, 1 failed, or whatever
// the command line parser or UsageError gives.
int Release(int argc, char** argv) {
  ParsedCommand command;
  // A value here means the command is already over, as after --help or a wrong line, and is the
  // exit status to pass on. Without one, `command` is filled and work goes on. The other commands
  // use the same pattern.
  if (std::optional<int> done = ParseCommandLine(argc, argv, kRelease, &command)) return *done;
  if (command.operands.size() != 2) {
    return UsageError(kRelease, "a description and a server root are needed");
  }
  vx::publish::ReleaseOptions options;
  if (std::optional<std::string> threads = command.Value("threads")) {
    // The range is checked before the cast, so the number always fits an unsigned. Zero is
    // accepted and passed on like any other count.
    std::optional<long long> n = vx::tools::ParseNumber(*threads, 0, 1024);
    if (!n) return UsageError(kRelease, "--threads takes a number from 0 to 1024");
    options.threads = static_cast<unsigned>(*n);
  }
  // The moving line goes to standard error only when that is a terminal; otherwise progress joins
  // the log on standard output, which leaves a redirected standard error with the error text
  // alone.
  const bool terminal = isatty(STDERR_FILENO);
  vx::tools::ProgressLine progress(terminal ? stderr : stdout, terminal);
  // Both callbacks hold a reference to `progress`, so the options must not be used after this
  // function returns. Log lines go through the same object as the progress so that it can keep the
  // two apart on a terminal.
  options.log = [&progress](std::string_view line) { progress.Print(stdout, line); };
  options.progress = [&progress](const vx::publish::ReleaseProgress& p) {
    progress.Show(p.item, p.phase, p.done, p.total);
  };
  const auto started = std::chrono::steady_clock::now();
  vx::publish::ReleaseDescription description;
  vx::publish::ReleaseFacts facts;
  std::string error;
  // The || stops at the first failure, so the build never runs on a description that could not be
  // prepared. Either stage leaves its message in `error`.
  if (!vx::publish::PrepareRelease(command.operands[0], &description, &facts, &error) ||
      !vx::publish::BuildRelease(description, facts, command.operands[1], options, &error)) {
    // Takes the progress line away first, so that the errors do not land behind it. The text is
    // written as it stands, with no program name or line end added, since it can be a list of
    // several problems.
    progress.Clear();
    std::fputs(error.c_str(), stderr);
    return 1;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  progress.Print(stdout, "done in " + vx::tools::DurationText(took.count()));
  return 0;
}

// Reads a port option; false (after the usage error) when it is not one.
bool PortOption(const ParsedCommand& command, const char* name, uint16_t* port, int* code) {
  // An absent option is a success that leaves *port alone, so the caller's default stands. *code
  // is written only when the result is false. 65535 is accepted and 65536 refused, which keeps the
  // cast below from wrapping.
  std::optional<std::string> text = command.Value(name);
  if (!text) return true;
  std::optional<long long> n = vx::tools::ParseNumber(*text, 0, 65535);
  if (!n) {
    *code = UsageError(kServe, std::string("--") + name + " takes a port from 0 to 65535");
    return false;
  }
  *port = static_cast<uint16_t>(*n);
  return true;
}

// Checks the whole command line before anything starts, then keeps a strict order: signals
// blocked, log queue, server, wait for a signal, server stopped, log closed. The main thread
// spends its time in the wait while the server's threads do the serving.
int Serve(int argc, char** argv) {
  ParsedCommand command;
  if (std::optional<int> done = ParseCommandLine(argc, argv, kServe, &command)) return *done;
  if (command.operands.size() != 1) return UsageError(kServe, "one server root is needed");
  vx::publish::ServeOptions options;
  options.root = command.operands[0];
  // Refused because --no-http would otherwise silently discard the port given with --http-port,
  // and likewise for UDP.
  for (const auto& [with, without] : {std::pair{"http-port", "no-http"}, {"udp-port", "no-udp"}}) {
    if (command.Has(with) && command.Has(without)) {
      return UsageError(kServe,
                        std::string("--") + with + " and --" + without + " exclude each other");
    }
  }
  if (command.Has("no-http") && command.Has("no-udp")) {
    return UsageError(kServe, "--no-http and --no-udp leave nothing to serve");
  }
  int code = 0;
  // These stand when the option is not given. They are plain numbers at this point; whether a
  // service runs at all is decided below.
  uint16_t http_port = 8080, udp_port = 5121;
  if (!PortOption(command, "http-port", &http_port, &code) ||
      !PortOption(command, "udp-port", &udp_port, &code)) {
    return code;
  }
  // An empty optional turns the service off, which is different from port 0, where the service
  // runs on a port the system chooses.
  if (command.Has("no-http")) {
    options.http_port.reset();
  } else {
    options.http_port = http_port;
  }
  if (command.Has("no-udp")) {
    options.udp_port.reset();
  } else {
    options.udp_port = udp_port;
  }
  if (std::optional<std::string> address = command.Value("address")) options.address = *address;
  // Each name is paired with a pointer into `options`, so a value is written straight into the
  // limits and an option not given keeps the default from HttpLimits. Zero is refused.
  for (const auto& [name, limit] : {std::pair{"max-connections", &options.http_limits.connections},
                                    {"max-per-address", &options.http_limits.per_address}}) {
    if (std::optional<std::string> text = command.Value(name)) {
      std::optional<long long> n = vx::tools::ParseNumber(*text, 1, 1000000);
      if (!n) return UsageError(kServe, std::string("--") + name + " takes a number from 1");
      *limit = static_cast<unsigned>(*n);
    }
  }

  // Before any thread starts, so that the signals reach only the wait below.
  vx::publish::BlockServeSignals();
  // Every line goes through the queue, so that an output nobody reads holds
  // up neither the serving nor the stop.
  vx::publish::LogQueue log(kQueuedLogLines,
                            [](std::string_view text) { vx::publish::WriteStandardOutput(text); });
  // The callback refers to `log`, which is declared before `server` and so is destroyed after it.
  // Swapping the two declarations would let the server outlive the queue it logs to.
  options.log = [&log](std::string_view line) { log.Push(line); };
  vx::publish::PatchServer server;
  std::string error;
  // This message bypasses the queue and goes straight to standard error. Returning destroys the
  // server first and then the log, whose destructor waits at most kCloseWait for lines already
  // queued.
  if (!server.Start(options, &error)) {
    std::fprintf(stderr, "vxpublish: %s\n", error.c_str());
    return 1;
  }
  log.Push("serving " + options.root);
  // Prints the port the server reports, not the one asked for: with --http-port 0 the option says
  // 0 while the line must name the port actually bound. A reported 0 prints no line.
  if (server.http_port()) {
    log.Push("http " + options.address + ":" + std::to_string(server.http_port()));
  }
  if (server.udp_port()) {
    log.Push("udp " + options.address + ":" + std::to_string(server.udp_port()));
  }
  std::string signal;
  // SIGHUP only adds a log line and waits again. Any other result ends the loop and stays in
  // `signal` for the last log line.
  while ((signal = vx::publish::WaitForServeSignal()) == "SIGHUP") {
    log.Push("reload: " + vx::publish::DescribeRoot(options.root));
  }
  // The server stops before the log closes, because requests cut off by the stop still report how
  // they ended and a closed queue takes no more lines. The result of Close is ignored: output that
  // stays blocked delays the exit by two seconds at most and does not change the status.
  server.Stop();
  log.Push("stopped on " + signal);
  log.Close(vx::publish::LogQueue::kCloseWait);
  return 0;
}

int Keygen(int argc, char** argv) {
  ParsedCommand command;
  if (std::optional<int> done = ParseCommandLine(argc, argv, kKeygen, &command)) return *done;
  if (command.operands.empty() || command.operands.size() > 2) {
    return UsageError(kKeygen, "a secret key file is needed, and at most a public key file");
  }
  const std::string secret = command.operands[0];
  // With one operand the public name is derived from the secret one: "release.key" gives
  // "release.key.pub".
  const std::string public_file =
      command.operands.size() == 2 ? command.operands[1] : secret + ".pub";
  std::string public_text, error;
  // The public key comes back as text for printing; the secret key is never held here, only its
  // file name.
  if (!vx::publish::GenerateKeyPair(secret, public_file, &public_text, &error)) {
    std::fprintf(stderr, "vxpublish: %s\n", error.c_str());
    return 1;
  }
  PrintLine("secret key " + secret + " (keep it to yourself)");
  PrintLine("public key " + public_file + ": " + public_text);
  return 0;
}

}  // namespace

// Picks the command by its first word and returns its result as the exit status. An exception that
// escapes a command becomes a message and status 1 instead of ending the process abruptly.
int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  // The command word comes first; only the program's own options may stand
  // before it.
  const std::string_view command = argc > 1 ? argv[1] : "";
  try {
    // Dropping the program's name makes the command word the new argv[0], the place a parser
    // expects a name in. "vxpublish serve root" reaches Serve as two arguments, "serve" and
    // "root".
    if (command == "release") return Release(argc - 1, argv + 1);
    if (command == "serve") return Serve(argc - 1, argv + 1);
    if (command == "keygen") return Keygen(argc - 1, argv + 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vxpublish: %s\n", e.what());
    return 1;
  }
  // Reached with no argument, an option first, or an unknown word. If parsing does not settle it,
  // both remaining outcomes are usage errors, so a command placed after an option is not run.
  ParsedCommand parsed;
  if (std::optional<int> done = ParseCommandLine(argc, argv, kProgram, &parsed)) return *done;
  if (parsed.operands.empty()) return UsageError(kProgram, "a command is needed");
  return UsageError(kProgram, "unknown command " + parsed.operands[0]);
}
