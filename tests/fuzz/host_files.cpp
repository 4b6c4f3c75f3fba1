// The whole door started on host files of any content: the VRX drop file, the host configuration,
// CONFER.CFG and BBS.DAT (read through the macros of the bulletins), with a caller on COM1 who
// types the last part. The records must come back with nothing changed but the caller's minutes.
#include <cstdlib>
#include <string>

#include "app/menu.h"
#include "app/program.h"
#include "comm/uart_driver.h"
#include "door/host_files.h"
#include "door/keys.h"
#include "door/session.h"
#include "fuzz/fuzz_input.h"
#include "support/exit_chain.h"
#include "testkit/memory_endpoint.h"
#include "testkit/test_machine.h"

namespace {
constexpr char kMacros[] =
    "@USERNAME@ @LOCATION@ @BOARDNAME@ @SYSOP@ @BBSLOCATION@ @SECLEVELS@ @PHONENR@ @LASTTIME@ @LASTDATE@ "
    "@LASTCONF@ @MPOSTED@ @MRECIVED@ @UPS@ @DOWNS@ @RATIO@ @RATIOTYPE@ @COMPUTERTYPE@ @TIMEDAY@ @TOPUPCPS@ "
    "@TOPDOWNCPS@ @DOWNBDAY@ @UPK@ @DOWNK@ @CONFNAME@ @CALLS@ @TIMELEFT@ @DATE@ @TIME@ @NODENR@ @TOTALSCALLS@ "
    "@TODAYCALLS@ @BAUD@\r\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The COM tables are the process's: each start begins with them as a new process has them.
  static const auto bases = qv::uart::uartBaseTable;
  static const auto irqs = qv::uart::uartIrqTable;
  static const auto vectors = qv::uart::uartVectorTable;
  static const uint8_t com34 = qv::uart::com34Selection;
  static const bool home = ::setenv("VRXHOME", "C:\\HOME", 1) == 0;
  (void)home;
  std::vector<std::string> parts = qv::fuzz::Parts(data, size, 5);
  qv::testkit::TestMachine pc;
  pc.dir.Write("HOME/VRXDOOR.DA0", parts[0]);
  pc.dir.Write("HOME/VRXMAIN.CF0", parts[1]);
  pc.dir.Write("HOME/CONFER.CFG", parts[2]);
  pc.dir.Write("HOME/BBS.DAT", parts[3]);
  for (const char* name : {"TOOLS/BULL01", "TOOLS/BULL02", "TOOLS/KVR_LX10.ASC"}) pc.dir.Write(name, kMacros);
  pc.dir.Write("TOOLS/KVR_LX10.CF1", "|11\r\n@X0E\r\n*\r\n3\r\n23\r\n7\r\n20\r\n60\r\n9\r\n9\r\n");
  pc.dir.Write("TOOLS/KVR_LX10.CF2", "One @USERNAME@\r\nTwo @CONFNAME@\r\nThree\r\n");
  qv::testkit::MemoryEndpoint* caller = qv::testkit::AttachMemoryLine(pc.machine, 0);
  caller->toRead = parts[4].substr(0, 200) + "\x1b";

  qv::uart::uartBaseTable = bases;
  qv::uart::uartIrqTable = irqs;
  qv::uart::uartVectorTable = vectors;
  qv::uart::com34Selection = com34;
  qv::doorSession = qv::DoorSession{};
  qv::menuConfig = qv::MenuConfig{};
  qv::sysopConsole = nullptr;
  qv::ResetExitChain();
  qv::ProgramEntry();

  std::string back = pc.dir.Read("HOME/VRXDOOR.DA0");
  std::string sent = parts[0];
  if (back.size() != sent.size()) std::abort();
  const size_t minutes = qv::FieldOffset(qv::kDropFileFields, "timeLeft");
  if (sent.size() >= qv::DropFileRecord::kSize) {
    back.replace(minutes, 2, 2, '\0');
    sent.replace(minutes, 2, 2, '\0');
  }
  if (back != sent || pc.dir.Read("HOME/VRXMAIN.CF0") != parts[1]) std::abort();  // a record not given back
  qv::doorSession = qv::DoorSession{};
  qv::ResetExitChain();
  return 0;
}
