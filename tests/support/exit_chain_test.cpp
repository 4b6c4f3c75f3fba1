/*
 * Checks how a program ends: RunProgram runs a body, then the installed exit procedures from the
 * newest to the oldest, and returns the final exit code. Each procedure appends to a shared trace,
 * so the order of the run can be read as one string. The tests go through a plain return, Halt,
 * run errors and exceptions, in the body and in the procedures. The chain is global, so the
 * fixture resets it around each test.
 */
#include "support/exit_chain.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace qv {
namespace {

// Global because the exit procedures are plain functions without arguments and have no other way
// to reach the test.
std::string trace;

class ExitChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetExitChain();
    trace.clear();
  }
  void TearDown() override { ResetExitChain(); }
};

void ProcA() { trace += "A"; }
void ProcB() { trace += "B"; }
void ProcC() { trace += "C"; }

TEST_F(ExitChainTest, RunsLastInstalledFirstAndEachOnce) {
  InstallExitProc(ProcA);
  InstallExitProc(ProcB);
  InstallExitProc(ProcC);
  EXPECT_TRUE(RemoveExitProc(ProcB));
  EXPECT_FALSE(RemoveExitProc(ProcB));
  EXPECT_EQ(RunProgram([] { return 7; }), 7);
  EXPECT_EQ(trace, "CA");
  EXPECT_EQ(RunProgram([] { return 0; }), 0);
  EXPECT_EQ(trace, "CA") << "the procedures took themselves out";
}

void Reinstalling() {
  trace += "R";
  EXPECT_FALSE(RemoveExitProc(Reinstalling)) << "taken out before it runs";
  InstallExitProc(ProcB);  // runs next, as the new head of the chain
}

void ReadsAndChangesTheExitCode() {
  trace += std::to_string(ExitCode());
  SetExitCode(42);
}

// Reinstalling runs first (R) and puts ProcB at the head, so B comes before the older procedures.
// The next one sees Halt's 99 and sets 42, which is what RunProgram returns after ProcA.
TEST_F(ExitChainTest, HaltFromAnywhereEndsThroughTheChain) {
  InstallExitProc(ProcA);
  InstallExitProc(ReadsAndChangesTheExitCode);
  InstallExitProc(Reinstalling);
  int code = RunProgram([]() -> int {
    trace += "body ";
    [] { Halt(99); }();
    trace += "not reached";
    return 0;
  });
  EXPECT_EQ(trace, "body RB99A");
  EXPECT_EQ(code, 42);
  EXPECT_FALSE(RunErrorPending());
}

void FailingWrite() {
  trace += "W";
  RunError(101);
  trace += "not reached";
}

TEST_F(ExitChainTest, ARunErrorInsideAProcedureEndsItAndTheChainGoesOn) {
  InstallExitProc(ProcA);
  InstallExitProc(FailingWrite);
  // The body returned 0, but the later run error in the chain decides the code.
  EXPECT_EQ(RunProgram([] { return 0; }), 101);
  EXPECT_EQ(trace, "WA");
  EXPECT_TRUE(RunErrorPending());
}

void ReportsTheError() {
  trace += RunErrorPending() ? "pending " + std::to_string(ExitCode()) : "none";
  ClearRunError();
  SetExitCode(0);
}

TEST_F(ExitChainTest, RunErrorIsPendingForTheExitProcedures) {
  InstallExitProc(ReportsTheError);
  int code = RunProgram([]() -> int { RunError(100); });
  EXPECT_EQ(trace, "pending 100");
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(RunErrorPending());
}

void Throwing() {
  trace += "T";
  throw std::runtime_error("a fault");
}

TEST_F(ExitChainTest, AnUnexpectedExceptionIsARunErrorAndTheChainStillRuns) {
  InstallExitProc(ReportsTheError);
  int code = RunProgram([]() -> int { throw std::bad_alloc(); });
  EXPECT_EQ(trace, "pending 203");
  EXPECT_EQ(code, 0);

  // The chain is empty again, as ReportsTheError was taken out when it ran; only the trace has to
  // be cleared by hand. Here the body and a procedure both throw, and ProcA still runs.
  trace.clear();
  InstallExitProc(ProcA);
  InstallExitProc(Throwing);
  EXPECT_EQ(RunProgram([]() -> int { throw std::logic_error("a fault"); }), kUnhandledException);
  EXPECT_EQ(trace, "TA");
  EXPECT_TRUE(RunErrorPending());
}

}  // namespace
}  // namespace qv
