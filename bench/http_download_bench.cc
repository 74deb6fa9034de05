// The updater's HTTP download, measured: bench/http_download.sh runs it side
// by side with `curl -o` and `md5sum`.
//
//   http_download_bench serve <folder>
//       serves <folder> on 127.0.0.1 (port printed on the first line) until
//       its standard input closes
//   http_download_bench fetch <server> <remote> <local> <md5>
//       HttpDownloadFile with its MD5 check; prints the result, the seconds
//       taken and the peak resident size
#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "network/http.h"
#include "platform/posix/services_posix.h"

namespace {

int Serve(const std::string& folder) {
  httplib::Server server;
  const std::string root = folder;
  // Files go out in 1 MiB pieces read from disk, so that the server's own
  // memory and speed do not depend on the file's size.
  server.Get(R"(/(.+))", [root](const httplib::Request& request, httplib::Response& response) {
    auto file = std::make_shared<std::ifstream>(root + "/" + request.matches[1].str(),
                                                std::ios::binary | std::ios::ate);
    if (!*file) {
      response.status = 404;
      return;
    }
    size_t size = static_cast<size_t>(file->tellg());
    file->seekg(0);
    response.set_content_provider(size, "application/octet-stream",
                                  [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                    static thread_local std::string piece(1 << 20, '\0');
                                    size_t n = std::min(length, piece.size());
                                    file->seekg(static_cast<std::streamoff>(offset));
                                    file->read(piece.data(), static_cast<std::streamsize>(n));
                                    return sink.write(piece.data(),
                                                      static_cast<size_t>(file->gcount()));
                                  });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("%d\n", port);
  std::fflush(stdout);
  std::thread stopper([&server] {
    char c;
    while (read(0, &c, 1) > 0) {
    }
    server.stop();
  });
  server.listen_after_bind();
  stopper.join();
  return 0;
}

int Fetch(const char* server, const char* remote, const char* local, const char* md5) {
  auto start = std::chrono::steady_clock::now();
  int result = vx::HttpDownloadFile(server, remote, local, md5);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("result=%d seconds=%.3f maxrss_kib=%ld\n", result, seconds, usage.ru_maxrss);
  return result == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  if (argc == 3 && std::strcmp(argv[1], "serve") == 0) return Serve(argv[2]);
  if (argc == 6 && std::strcmp(argv[1], "fetch") == 0) {
    return Fetch(argv[2], argv[3], argv[4], argv[5]);
  }
  std::fprintf(stderr,
               "usage: %s serve <folder>\n"
               "       %s fetch <server> <remote> <local> <md5>\n",
               argv[0], argv[0]);
  return 2;
}
