#include "tests/support/net_ftp_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/posix/unique_fd.h"

namespace vx::testing {
namespace {

constexpr char kServerScript[] = R"(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

folder, command_log, pasv_address, send_limit = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
logging.basicConfig(level=logging.CRITICAL)

class Handler(FTPHandler):
    if pasv_address:
        masquerade_address = pasv_address
        proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != "EPSV"}

    def pre_process_command(self, line, cmd, arg):
        with open(command_log, "a") as log:
            log.write(cmd + "\n")
        return super().pre_process_command(line, cmd, arg)

if send_limit:
    # Small pieces, so that the data trickles instead of coming in bursts.
    class Trickle(ThrottledDTPHandler):
        write_limit = send_limit
        ac_out_buffer_size = max(1, send_limit // 10)
    Handler.dtp_handler = Trickle

authorizer = DummyAuthorizer()
authorizer.add_anonymous(folder, perm="elr")
Handler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.address[1], flush=True)
server.serve_forever()
)";

}  // namespace

TestFtpServer::TestFtpServer(const std::string& folder, const std::string& pasv_address,
                             int send_limit) {
  command_log_ = folder + ".commands";
  // Close-on-exec: the server's copy is its standard output, nothing else.
  platform::posix::UniqueFd out_read, out_write;
  if (!platform::posix::OpenPipe(&out_read, &out_write)) {
    failure = "pipe failed";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out_write.get(), 1);
    const std::string limit = std::to_string(send_limit);
    execl("/usr/bin/python3", "python3", "-c", kServerScript, folder.c_str(), command_log_.c_str(),
          pasv_address.c_str(), limit.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  out_write.reset();
  std::string line;
  char c;
  for (;;) {
    pollfd p{out_read.get(), POLLIN, 0};
    if (poll(&p, 1, 15000) <= 0 || read(out_read.get(), &c, 1) != 1) break;
    if (c == '\n') break;
    line.push_back(c);
  }
  out_read.reset();
  if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
    port_ = std::stoi(line);
  } else {
    failure = "pyftpdlib did not start (is python3-pyftpdlib installed?)";
  }
}

TestFtpServer::~TestFtpServer() {
  // The guard matters: kill() with a pid of -1 would signal every process this one may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting reaps the child and ensures that it cannot write the log again after the unlink.
    waitpid(pid_, &status, 0);
  }
  unlink(command_log_.c_str());
}

std::vector<std::string> TestFtpServer::commands() const {
  std::vector<std::string> words;
  std::ifstream in(command_log_);
  for (std::string word; std::getline(in, word);) words.push_back(word);
  return words;
}

}  // namespace vx::testing
