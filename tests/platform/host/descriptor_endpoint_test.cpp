#include "platform/host/lines/descriptor_endpoint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testkit/door_process.h"

namespace qv::host {
namespace {

TEST(DescriptorEndpoint, AHandedOverDescriptorIsPutBackAsItWasFound) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    DescriptorEndpoint endpoint(fds[0], fds[1], false, nullptr);
    ASSERT_TRUE(endpoint.Open());
    EXPECT_NE(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
  }
  EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);  // the host's stdio is blocking again
  EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
  close(fds[0]);
  close(fds[1]);
}

// Nagle's algorithm held a screen's last segment back for the caller's delayed ACK: the door
// turns it off on a TCP socket for its run, and the host finds the setting it gave afterwards.
TEST(DescriptorEndpoint, AHandedOverTcpSocketSendsAtOnceAndGetsItsSettingBack) {
  auto noDelay = [](int fd) {
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length);
    return value;
  };
  for (int hostSetting : {0, 1}) {
    auto [caller, host] = testkit::TcpPair();
    setsockopt(host, IPPROTO_TCP, TCP_NODELAY, &hostSetting, sizeof hostSetting);
    {
      DescriptorEndpoint endpoint(host, host, false, nullptr);
      ASSERT_TRUE(endpoint.Open());
      EXPECT_EQ(noDelay(host), 1) << hostSetting;
    }
    EXPECT_EQ(noDelay(host), hostSetting);
    close(caller);
    close(host);
  }
}

}  // namespace
}  // namespace qv::host
