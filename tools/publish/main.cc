// vxpublish: the publisher's command.
//
//   vxpublish release <description.toml> <server root>
//   vxpublish serve <server root> [--address A] [--http-port N] [--udp-port N | --no-udp]
//                   [--max-connections N] [--max-per-address N]
//   vxpublish keygen <secret key file> [<public key file>]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/services_posix.h"
#include "tools/publish/description.h"
#include "tools/publish/log_queue.h"
#include "tools/publish/os_services.h"
#include "tools/publish/release.h"
#include "tools/publish/server.h"
#include "tools/publish/signing.h"

namespace {

// Lines the serve command's log holds while its output is slow; beyond,
// lines are dropped and counted.
constexpr size_t kQueuedLogLines = 10000;

constexpr char kUsage[] =
    "usage: vxpublish release <description.toml> <server root> [--threads N]\n"
    "       vxpublish serve <server root> [--address A] [--http-port N]\n"
    "                       [--udp-port N | --no-udp] [--max-connections N]\n"
    "                       [--max-per-address N]\n"
    "       vxpublish keygen <secret key file> [<public key file>]\n"
    "Ports may be 0 (the system chooses); serve prints the bound ports as\n"
    "\"http <address>:<port>\" and \"udp <address>:<port>\" when it starts.\n"
    "keygen writes a new signing key pair (the public key file defaults to the\n"
    "secret key file's name + \".pub\") and prints the public key.\n";

void PrintLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

std::optional<long> Number(const char* text, long low, long high) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < low || value > high) return std::nullopt;
  return value;
}

int Release(int argc, char** argv) {
  if (argc < 4) return Usage();
  vx::publish::ReleaseOptions options;
  options.log = PrintLine;
  for (int i = 4; i < argc; ++i) {
    std::optional<long> threads;
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc &&
        (threads = Number(argv[i + 1], 0, 1024))) {
      options.threads = static_cast<unsigned>(*threads);
      ++i;
    } else {
      return Usage();
    }
  }
  vx::publish::ReleaseDescription description;
  vx::publish::ReleaseFacts facts;
  std::string error;
  if (!vx::publish::PrepareRelease(argv[2], &description, &facts, &error) ||
      !vx::publish::BuildRelease(description, facts, argv[3], options, &error)) {
    std::fputs(error.c_str(), stderr);
    return 1;
  }
  return 0;
}

int Serve(int argc, char** argv) {
  if (argc < 3) return Usage();
  vx::publish::ServeOptions options;
  options.root = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::string_view option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    std::optional<long> port, count;
    if (option == "--no-udp") {
      options.udp_port.reset();
      continue;
    }
    if (!value) return Usage();
    if (option == "--address") {
      options.address = value;
    } else if (option == "--http-port" && (port = Number(value, 0, 65535))) {
      options.http_port = static_cast<uint16_t>(*port);
    } else if (option == "--udp-port" && (port = Number(value, 0, 65535))) {
      options.udp_port = static_cast<uint16_t>(*port);
    } else if (option == "--max-connections" && (count = Number(value, 1, 1000000))) {
      options.http_limits.connections = static_cast<unsigned>(*count);
    } else if (option == "--max-per-address" && (count = Number(value, 1, 1000000))) {
      options.http_limits.per_address = static_cast<unsigned>(*count);
    } else {
      return Usage();
    }
    ++i;
  }
  // Before any thread starts, so that the signals reach only the wait below.
  vx::publish::BlockStopSignals();
  // Every line goes through the queue, so that an output nobody reads holds
  // up neither the serving nor the stop.
  vx::publish::LogQueue log(kQueuedLogLines,
                            [](std::string_view text) { vx::publish::WriteStandardOutput(text); });
  options.log = [&log](std::string_view line) { log.Push(line); };
  vx::publish::PatchServer server;
  std::string error;
  if (!server.Start(options, &error)) {
    std::fprintf(stderr, "vxpublish: %s\n", error.c_str());
    return 1;
  }
  log.Push("serving " + options.root);
  log.Push("http " + options.address + ":" + std::to_string(server.http_port()));
  if (server.udp_port()) {
    log.Push("udp " + options.address + ":" + std::to_string(server.udp_port()));
  }
  std::string signal = vx::publish::WaitForStopSignal();
  server.Stop();
  log.Push("stopped on " + signal);
  log.Close(vx::publish::LogQueue::kCloseWait);
  return 0;
}

int Keygen(int argc, char** argv) {
  if (argc < 3 || argc > 4) return Usage();
  const std::string secret = argv[2];
  const std::string public_file = argc == 4 ? argv[3] : secret + ".pub";
  std::string public_text, error;
  if (!vx::publish::GenerateKeyPair(secret, public_file, &public_text, &error)) {
    std::fprintf(stderr, "vxpublish: %s\n", error.c_str());
    return 1;
  }
  PrintLine("secret key " + secret + " (keep it to yourself)");
  PrintLine("public key " + public_file + ": " + public_text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  if (argc < 2) return Usage();
  std::string_view command = argv[1];
  try {
    if (command == "release") return Release(argc, argv);
    if (command == "serve") return Serve(argc, argv);
    if (command == "keygen") return Keygen(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vxpublish: %s\n", e.what());
    return 1;
  }
  return Usage();
}
