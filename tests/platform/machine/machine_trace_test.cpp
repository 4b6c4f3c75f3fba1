/*
 * Checks the text trace of a machine's serial hardware: register accesses by name, interrupt line
 * changes, handler entry and return, and FOSSIL calls. The fixture starts the trace into a sink
 * that keeps the lines, and installs a COM1 handler, so that the tests can compare whole event
 * sequences, the handler's own port accesses included.
 */
#include "platform/machine/machine_trace.h"

#include <regex>
#include <string>
#include <vector>

#include "testkit/no_files.h"
#include "testkit/serial_fixture.h"

namespace qv {
namespace {
using namespace uart;

struct Lines : TraceSink {
  // The view is copied into a string, so the kept line does not depend on the caller's buffer.
  void Line(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// The handler is a plain function without a context argument, so it finds the bus here; SetUp must
// set this before an interrupt can be taken.
IoBus* handlerBus = nullptr;
// A driver's handler for COM1: takes the cause, ends the interrupt at the primary.
void Com1Handler() {
  handlerBus->In(0x3FA);
  handlerBus->Out(pic::kPrimaryCommand, pic::kEoi);
}

class MachineTraceTest : public testkit::SerialFixture {
 protected:
  void SetUp() override {
    machine.StartTrace(sink);
    Attach();
    handlerBus = &machine.bus();
    machine.bus().SetVector(0x0C, Com1Handler);
  }
  // The events of the trace, without their numbers and times.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    // The stamp is 25 characters: 8 digits, a space, 15 for hh:mm:ss.ffffff and a space.
    for (const std::string& line : sink.lines) events.push_back(line.substr(25));
    return events;
  }
  Lines sink;
};

TEST_F(MachineTraceTest, RegistersByNameInterruptsAndTheirEndsInOrder) {
  // Bit 7 of LCR puts the divisor latch over the data port, so 3F8 is traced as DLL until LCR
  // becomes 03, and as THR after that.
  Out(kLcr, 0x83);
  Out(kDll, 0x0C);
  In(kDll);
  Out(kLcr, 0x03);
  Out(kThr, 'A');
  In(kLsr);
  machine.bus().Out(pic::kPrimaryData, 0xA8);  // IRQ 4 unmasked
  Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  Out(kIer, kIerThri);  // THR is empty: the line rises and the interrupt is taken at once
  // Comes after "iret" in the trace, since the handler ran to its end inside the IER write above.
  Out(kFcr, 0x00);
  const std::vector<std::string> expected = {
      "uart 3FB out LCR 83",  "uart 3F8 out DLL 0C", "uart 3F8 in  DLL 0C",
      "uart 3FB out LCR 03",  "uart 3F8 out THR 41", "uart 3FD in  LSR 60",
      "pic  021 out data A8", "uart 3FC out MCR 0B", "uart 3F9 out IER 02",
      "uart 3F8 IRQ4 high",   "int  0C IRQ4",        "uart 3FA in  IIR 02",
      "uart 3F8 IRQ4 low",    "pic  020 out EOI 20", "iret 0C",
      "uart 3FA out FCR 00",
  };
  EXPECT_EQ(Events(), expected);
  EXPECT_EQ(peer->ReadAvailable(), "") << "nothing leaves before the idle call";
  machine.Idle();
  EXPECT_EQ(peer->ReadAvailable(), "A") << "a traced UART still sends";

  // Every line: its number, from 1, and the host clock's time of day.
  const std::regex stamp(R"(\d{8} \d\d:\d\d:\d\d\.\d{6} .*)");
  for (size_t i = 0; i < sink.lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(sink.lines[i], stamp)) << sink.lines[i];
    EXPECT_EQ(std::stoul(sink.lines[i].substr(0, 8)), i + 1);
  }
}

TEST_F(MachineTraceTest, ABytesArrivalRaisesTheLineAtTheIdleCall) {
  machine.bus().Out(pic::kPrimaryData, 0xA8);
  Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  Out(kIer, kIerRdi);
  // Drops the set-up's register writes, leaving the events of the arrival alone.
  sink.lines.clear();
  Arrive("k");
  // No "IRQ4 low" here: reading IIR does not clear a received-data cause, and this handler never
  // reads RBR.
  const std::vector<std::string> expected = {"uart 3F8 IRQ4 high", "int  0C IRQ4", "uart 3FA in  IIR 04",
                                             "pic  020 out EOI 20", "iret 0C"};
  EXPECT_EQ(Events(), expected);
}

TEST_F(MachineTraceTest, FossilCallsWithTheirRegistersBeforeAndAfter) {
  testkit::NoFiles dos;
  Platform services = machine.Services(dos);
  FossilRegisters registers;
  registers.ax = 0x0400;  // initialise COM1
  services.fossil->Int14(registers);
  EXPECT_EQ(registers.ax, 0x1954) << "the resident driver answered";
  // The whole call is one line: what the driver does on the line adds no register events.
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(Events()[0], "fossil 04 AX=0400 BX=0000 CX=0000 DX=0000 -> AX=1954 BX=051B CX=0000 DX=0000");
}

}  // namespace
}  // namespace qv
