#include "platform/host/descriptor_endpoint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
}  // namespace qv::host
