/*
 * Checks allocation that reports failure instead of ending the program, release that also nulls
 * the pointer, and an unsigned range test. InitMemoryPolicy comes before the first allocation, and
 * FailNextAllocations makes chosen ones fail.
 */
#include "support/memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv {
namespace {

TEST(Memory, AllocatesReleasesAndClears) {
  InitMemoryPolicy();
  uint8_t* block = nullptr;
  ASSERT_TRUE(TryAllocate(block, 4096));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAA, 4096);
  ReleaseAndClear(block, 4096);
  EXPECT_EQ(block, nullptr);
  ReleaseAndClear(block, 4096);  // a null block is left alone
  EXPECT_EQ(block, nullptr);
}

TEST(Memory, AFailedAllocationIsReportedAndTheProgramGoesOn) {
  InitMemoryPolicy();
  FailNextAllocations(2);
  // a and b start out non-null, so the null seen after a failure was put there by TryAllocate.
  void* a = reinterpret_cast<void*>(1);
  void* b = reinterpret_cast<void*>(1);
  void* c = nullptr;
  EXPECT_FALSE(TryAllocate(a, 100));
  EXPECT_EQ(a, nullptr);
  EXPECT_FALSE(TryAllocate(b, 100));
  EXPECT_EQ(b, nullptr);
  EXPECT_TRUE(TryAllocate(c, 100));
  EXPECT_NE(c, nullptr);
  ReleaseAndClear(c, 100);

  FailNextAllocations(1, 1);  // a test can let the first succeed and fail the second
  EXPECT_TRUE(TryAllocate(a, 100));
  EXPECT_FALSE(TryAllocate(b, 100));
  EXPECT_TRUE(TryAllocate(c, 100));
  ReleaseAndClear(a, 100);
  ReleaseAndClear(c, 100);
}

TEST(Memory, InRangeUnsigned) {
  EXPECT_TRUE(InRangeUnsigned(10, 10, 65521));
  EXPECT_TRUE(InRangeUnsigned(65521, 10, 65521));
  EXPECT_FALSE(InRangeUnsigned(9, 10, 65521));
  EXPECT_FALSE(InRangeUnsigned(65522, 10, 65521));
  EXPECT_FALSE(InRangeUnsigned(0xFFFF, 10, 65521)) << "compared unsigned, not as -1";
  // With the low bound above the high one, nothing is in range.
  EXPECT_FALSE(InRangeUnsigned(5, 6, 4));
}

}  // namespace
}  // namespace qv
