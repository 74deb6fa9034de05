// Address texts and names, as every platform's sockets service gives them;
// built into the Linux and the Windows test programs alike.
#include <gtest/gtest.h>

#include <string>

#include "platform/net.h"

namespace vx::platform {
namespace {

TEST(NetAddressTest, AddressTextsFollowTheClassicRules) {
  struct Case {
    const char* text;
    Ipv4 address;
  } cases[] = {
      {"127.0.0.1", 0x7F000001u},    {"10.0.0.5", 0x0A000005u}, {"127.1", 0x7F000001u},
      {"0x7f.1", 0x7F000001u},       {"", kNoAddress},          {"127.0.0.1:18080", kNoAddress},
      {"patch.example", kNoAddress}, {"256.0.0.1", kNoAddress},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressFromText(c.text), c.address) << c.text;
  EXPECT_EQ(AddressToText(0), "0.0.0.0");
  EXPECT_EQ(AddressToText(0xC0A80105), "192.168.1.5");
}

TEST(NetAddressTest, NamesResolveWithoutTheCallerStartingAnything) {
  Ipv4 address = 0;
  EXPECT_TRUE(Net().ResolveName("127.0.0.1", &address));
  EXPECT_EQ(address, 0x7F000001u);
  EXPECT_TRUE(Net().ResolveName("localhost", &address));
  EXPECT_EQ(address >> 24, 127u);
  EXPECT_FALSE(Net().ResolveName("", &address));
  std::string name;
  EXPECT_TRUE(Net().HostName(&name));
  EXPECT_FALSE(name.empty());
}

}  // namespace
}  // namespace vx::platform
