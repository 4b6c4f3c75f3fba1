/*
 * Drives the keyboard buffer of a software PC, pushing keys in on one side and reading them back
 * on the other. Keys are queued together with the shift state given at the push, and reading a key
 * also sets the shift flags reported afterwards. A read on an empty buffer runs idle calls until a
 * key arrives, so the tests feed it from the fake wait's callback.
 */
#include "platform/machine/keyboard_buffer.h"

#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

class KeyboardBufferTest : public ::testing::Test {
 protected:
  testkit::TestMachine pc;
  testkit::FakeWait& wait = pc.wait;
  KeyboardBuffer& keyboard = pc.machine.keyboard();
};

// The key is pushed from inside the wait, because ReadKey does not return before one arrives and
// the test has no other turn to run.
TEST_F(KeyboardBufferTest, ReadKeyWaitsThroughIdleCallsUntilAKeyComes) {
  int waits = 0;
  wait.onWait = [&](int64_t) {
    if (++waits == 3) keyboard.Push(BiosKey{0, 59}, 0);  // F1 in the third wait
    return false;
  };
  EXPECT_FALSE(keyboard.KeyWaiting());
  BiosKey key = keyboard.ReadKey();
  EXPECT_EQ(key.character, 0);
  EXPECT_EQ(key.scanCode, 59);
  EXPECT_EQ(waits, 3);
  EXPECT_FALSE(keyboard.KeyWaiting());
}

TEST_F(KeyboardBufferTest, HoldsFifteenKeysInOrderWithTheirShiftState) {
  for (int i = 0; i < KeyboardBuffer::kCapacity; ++i) {
    EXPECT_TRUE(keyboard.Push(BiosKey{static_cast<uint8_t>('a' + i), 0}, static_cast<uint8_t>(i)));
  }
  EXPECT_FALSE(keyboard.Push(BiosKey{'z', 0}));
  for (int i = 0; i < KeyboardBuffer::kCapacity; ++i) {
    EXPECT_EQ(keyboard.ReadKey().character, 'a' + i);
    // ShiftFlags answers for the key just read: after the last push it would be 14 throughout if
    // it followed the pushes.
    EXPECT_EQ(keyboard.ShiftFlags(), i);
  }
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_TRUE(keyboard.Push(BiosKey{0, 72}, kShiftLeft));  // room again after the reads
  EXPECT_EQ(keyboard.ReadKey().scanCode, 72);
  EXPECT_EQ(keyboard.ShiftFlags(), kShiftLeft);
}

TEST_F(KeyboardBufferTest, CtrlBreakEmptiesTheBufferReadsAsCharacter3AndRaisesTheFlagOnce) {
  keyboard.Push(BiosKey{'x', 45});
  EXPECT_FALSE(keyboard.TakeBreak());
  keyboard.PushBreak();
  EXPECT_EQ(keyboard.ReadKey().character, 3);
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_TRUE(keyboard.TakeBreak());
  EXPECT_FALSE(keyboard.TakeBreak());
}

}  // namespace
}  // namespace qv
