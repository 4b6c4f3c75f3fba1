#include "support/exit_chain.h"

#include <algorithm>
#include <new>
#include <vector>

namespace qv {
namespace {
std::vector<ExitProcedure> chain;
uint8_t exitCode = kExitNormal;
bool errorPending = false;
std::string errorFile;

// Thrown by Halt and RunError; caught only by RunProgram, which then runs the chain.
struct HaltRequest {};
}  // namespace

void InstallExitProc(ExitProcedure procedure) { chain.push_back(procedure); }

bool RemoveExitProc(ExitProcedure procedure) {
  auto found = std::find(chain.rbegin(), chain.rend(), procedure);
  if (found == chain.rend()) return false;
  chain.erase(std::next(found).base());
  return true;
}

uint8_t ExitCode() { return exitCode; }
void SetExitCode(uint8_t code) { exitCode = code; }

bool RunErrorPending() { return errorPending; }
void ClearRunError() {
  errorPending = false;
  errorFile.clear();
}

const std::string& RunErrorFile() { return errorFile; }

void Halt(uint8_t code) {
  exitCode = code;
  throw HaltRequest{};
}

void RunError(uint8_t code, std::string_view file) {
  errorPending = true;
  errorFile = file;
  Halt(code);
}

namespace {
// Runs one step of the program. A halt ends it; any other exception (a fault of the program
// itself) is a run-time error, so that the exit chain still leaves the host and line in order.
template <typename Step>
void RunStep(Step step) {
  try {
    step();
  } catch (const HaltRequest&) {
  } catch (const std::bad_alloc&) {
    errorPending = true;
    exitCode = kHeapOverflow;
  } catch (...) {
    errorPending = true;
    exitCode = kUnhandledException;
  }
}
}  // namespace

int RunProgram(int (*body)()) {
  RunStep([body] { exitCode = static_cast<uint8_t>(body()); });
  while (!chain.empty()) {
    ExitProcedure procedure = chain.back();
    chain.pop_back();
    // A halt inside an exit procedure ends that procedure; the chain goes on.
    RunStep(procedure);
  }
  return exitCode;
}

void ResetExitChain() {
  chain.clear();
  exitCode = kExitNormal;
  ClearRunError();
}

}  // namespace qv
