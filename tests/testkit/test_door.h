// The door in-process for tests: a software PC on a fake clock with drive C: in a temporary
// directory, a fake caller's line, and a fresh session (exit chain, share mode, local ANSI
// emulator and watchdogs started), local unless Remote() is called. Events scheduled with At()
// happen when the fake clock reaches them during the door's waits. Used as a member, or as the
// GoogleTest fixture DoorTest when each test of a suite runs one door.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "testkit/fake_line.h"
#include "testkit/test_machine.h"

namespace qv::testkit {

class TestDoor {
 public:
  TestDoor();
  ~TestDoor();
  TestDoor(const TestDoor&) = delete;
  TestDoor& operator=(const TestDoor&) = delete;

  // A remote session on the fake line with the carrier watched.
  void Remote(bool withAnsi = false);
  // Runs body as the program does, through the exit chain: the exit code it ends with.
  int Run(const std::function<void()>& body);
  // At micros after now on the fake clock (during a wait of the door), action runs.
  void At(uint64_t micros, std::function<void()> action);
  void AtSeconds(double seconds, std::function<void()> action) {
    At(static_cast<uint64_t>(seconds * 1e6), std::move(action));
  }
  // Microseconds on the fake clock, counting on past midnight.
  uint64_t Now();
  // A local keystroke.
  void PressKey(uint8_t character, uint8_t scanCode = 0);
  // Row 1 to 25 of the PC screen as its 80 characters.
  std::string ScreenRow(int row);
  // The same without its trailing blanks.
  std::string Row(int row);
  // The attribute of a cell, column and row from 1.
  uint8_t AttributeAt(int column, int row);

  TestMachine pc;
  FakeLine line;

 private:
  std::multimap<uint64_t, std::function<void()>> events_;
  // The fake clock goes back to 0 at midnight; Now() counts the days it has seen pass.
  uint64_t days_ = 0;
  uint64_t lastMicros_ = 0;
};

class DoorTest : public ::testing::Test, public TestDoor {};

}  // namespace qv::testkit
