// PLACEHOLDER until the HTTP transfers land: every transfer fails.
#include "network/http.h"

namespace vx {

ServerAddress SplitServerAddress(std::string_view server) { return {std::string(server), "/"}; }

std::string HttpGetFileContents(std::string_view, std::string_view, std::string*) {
  return "HTTP is not available yet";
}

int HttpDownloadFile(std::string_view, std::string_view, std::string_view, std::string_view) {
  return 0;
}

void PurgeUpdaterCache() {}

}  // namespace vx
