// The owned descriptor of the POSIX layer.
#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace vx {
namespace {

using platform::posix::UniqueFd;

// Closed once, by whoever owns it last.
TEST(UniqueFdTest, OwnershipMovesAndCloseReportsItsResult) {
  auto is_open = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
  int raw = -1;
  {
    UniqueFd first(open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = first.get();
    ASSERT_TRUE(first.valid());
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    UniqueFd third;
    third = std::move(second);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  UniqueFd kept(open("/dev/null", O_RDONLY | O_CLOEXEC));
  raw = kept.release();
  EXPECT_FALSE(kept.valid());
  EXPECT_TRUE(is_open(raw));
  kept.reset(raw);
  kept.reset();
  EXPECT_FALSE(is_open(raw));

  // A descriptor closed behind its owner's back: Close says so, once.
  UniqueFd spoiled(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(close(spoiled.get()), 0);
  EXPECT_FALSE(spoiled.Close());
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(spoiled.valid());
  EXPECT_TRUE(spoiled.Close());
}

}  // namespace
}  // namespace vx
