// The program's exit chain: procedures run when the program ends, last installed first, each
// taken out before it runs so that it runs once. Halt() ends the program through the chain from
// anywhere; RunError() ends it with a pending run-time error.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

using ExitProcedure = void (*)();

// The exit codes (error levels) the host reads. A port that cannot be opened ends with the low
// byte of its port status, a run-time error that is not reported with its code.
constexpr uint8_t kExitNormal = 0;       // a normal or orderly end, a run-time error after its report
constexpr uint8_t kExitAbnormal = 1;     // the sysop's quit key, SIGTERM, a bad parameter or setting
constexpr uint8_t kExitBadNode = 2;      // a bad -N value
constexpr uint8_t kExitNoCarrier = 99;   // the carrier was lost
constexpr uint8_t kExitCtrlBreak = 255;  // the sysop's Ctrl-Break

// Run-time error codes of faults the program did not handle.
constexpr uint8_t kDivisionByZero = 200;
constexpr uint8_t kHeapOverflow = 203;
constexpr uint8_t kBadPointer = 204;
constexpr uint8_t kFloatOverflow = 205;
constexpr uint8_t kFloatUnderflow = 206;
constexpr uint8_t kBadFloat = 207;
constexpr uint8_t kIllegalInstruction = 216;
constexpr uint8_t kUnhandledException = 217;

void InstallExitProc(ExitProcedure procedure);
// Takes procedure out of the chain (its latest installation); false when it is not there.
bool RemoveExitProc(ExitProcedure procedure);

// The exit code the program ends with; exit procedures may read and change it.
uint8_t ExitCode();
void SetExitCode(uint8_t code);

// A run-time error is pending: set by RunError, tested and cleared by the exit procedures.
bool RunErrorPending();
void ClearRunError();
// The file the pending run-time error is about; empty when none was named.
const std::string& RunErrorFile();

// Ends the program with code: unwinds to RunProgram, which runs the chain. Inside an exit
// procedure it ends that procedure; the rest of the chain still runs.
[[noreturn]] void Halt(uint8_t code);
// Ends the program with a pending run-time error of code (I/O errors, 100 a read past the end,
// 203 out of memory), about file when one is named.
[[noreturn]] void RunError(uint8_t code, std::string_view file = {});

// Runs body (its result is the exit code, unless it halts), then the exit chain; returns the
// exit code the chain leaves. An exception other than a halt, in body or in an exit procedure,
// is a run-time error: 203 for a shortage of memory, else 217. A run-time error still pending
// at the end is for the caller to report.
int RunProgram(int (*body)());

// For tests: empties the chain and clears the exit code and any pending error.
void ResetExitChain();

}  // namespace qv
