// The loopback servers that the Linux side starts for the network suites
// (net_servers.py names them and what each does).
#pragma once

#include <fstream>
#include <map>
#include <string>

namespace vx::testing {

// "127.0.0.1:<port>" of the server with this key; empty when it is not up.
inline std::string LoopbackServer(const std::string& key) {
  static const std::map<std::string, std::string> servers = [] {
    std::map<std::string, std::string> found;
    // A path of the Linux side: Wine shows its root as drive Z:.
    std::ifstream in(std::string("Z:") + VX_NET_SERVERS);
    for (std::string line; std::getline(in, line);) {
      size_t equals = line.find('=');
      if (equals != std::string::npos) found[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return found;
  }();
  auto it = servers.find(key);
  return it == servers.end() ? std::string() : it->second;
}

}  // namespace vx::testing
