#include "platform/machine/interrupt_controllers.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "platform/machine/io_bus.h"
#include "platform/machine/irq_line.h"

namespace qv {
namespace {
using namespace pic;

// The vectors whose handlers ran, in order. The handlers only record: the tests end the
// interrupts themselves, at the controllers' ports.
std::vector<int> taken;

template <size_t Vector>
void Record() {
  taken.push_back(static_cast<int>(Vector));
}
template <size_t... Vectors>
constexpr std::array<InterruptHandler, sizeof...(Vectors)> Recorders(std::index_sequence<Vectors...>) {
  return {Record<Vectors>...};
}
constexpr std::array<InterruptHandler, 256> kRecorders = Recorders(std::make_index_sequence<256>{});

// The two 8259s as the BIOS leaves them (IRQ 0-7 at 08h, IRQ 8-15 at 70h), programmed through
// the bus as a program does; devices are IrqLine handles.
class InterruptControllersTest : public ::testing::Test {
 protected:
  InterruptControllersTest() {
    taken.clear();
    for (int vector = 0; vector < 256; ++vector) bus.SetVector(static_cast<uint8_t>(vector), kRecorders[vector]);
  }
  IrqLine Line(int irq, unsigned source = 0) { return IrqLine(bus.controllers(), irq, source); }
  uint8_t In(uint16_t port) { return bus.In(port); }
  void Out(uint16_t port, uint8_t value) { bus.Out(port, value); }
  // The request and in-service registers, by OCW3; reads select the request register again after.
  uint8_t Irr(uint16_t command) {
    Out(command, kOcw3ReadIrr);
    return In(command);
  }
  uint8_t Isr(uint16_t command) {
    Out(command, kOcw3ReadIsr);
    uint8_t value = In(command);
    Out(command, kOcw3ReadIrr);
    return value;
  }
  // A rising edge on the line, and the instruction boundary after it.
  void Pulse(IrqLine& line) {
    line.Set(false);
    line.Set(true);
    bus.Boundary();
  }

  IoBus bus;
};

TEST_F(InterruptControllersTest, InitialisationSequencesSetTheVectorBaseAndEndBeforeTheMask) {
  struct Case {
    const char* name;
    uint8_t icw1;
    std::vector<uint8_t> words;  // ICW2 and what follows it
    int vector;                  // of IRQ 3 after the sequence
  } cases[] = {
      {"cascaded, with ICW4", kIcw1 | kIcw1Ic4, {0x50, 0x04, kIcw4Upm}, 0x53},
      {"single, with ICW4", kIcw1 | kIcw1Single | kIcw1Ic4, {0x60, kIcw4Upm}, 0x63},
      {"cascaded, without ICW4", kIcw1, {0x68, 0x04}, 0x6B},
      {"single, without ICW4", kIcw1 | kIcw1Single, {0x70}, 0x73},
      {"the low bits of ICW2 are not the base's", kIcw1 | kIcw1Ic4, {0x57, 0x04, kIcw4Upm}, 0x53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IoBus pc;
    for (int vector = 0; vector < 256; ++vector) pc.SetVector(static_cast<uint8_t>(vector), kRecorders[vector]);
    taken.clear();
    IrqLine irq3(pc.controllers(), 3, 0);
    bool was = pc.SaveAndDisableInterrupts();
    irq3.Set(true);  // masked as the BIOS leaves it: latched all the same
    EXPECT_EQ(pc.In(kPrimaryCommand), IrqBit(3));
    pc.Out(kPrimaryCommand, c.icw1);
    for (uint8_t word : c.words) pc.Out(kPrimaryData, word);
    EXPECT_EQ(pc.In(kPrimaryCommand), 0) << "ICW1 clears the requests";
    EXPECT_EQ(pc.In(kPrimaryData), 0) << "and the mask";
    pc.Out(kPrimaryData, static_cast<uint8_t>(~IrqBit(3)));  // OCW1, not one more ICW
    EXPECT_EQ(pc.In(kPrimaryData), static_cast<uint8_t>(~IrqBit(3)));
    pc.RestoreInterrupts(was);
    EXPECT_TRUE(taken.empty()) << "the line stayed high: no new edge";
    irq3.Set(false);
    irq3.Set(true);
    pc.Boundary();
    EXPECT_EQ(taken, std::vector<int>{c.vector});
  }
}

TEST_F(InterruptControllersTest, Ocw3SelectsWhatTheCommandPortReads) {
  struct Case {
    const char* name;
    uint16_t command, data;
    int irq;
    int vector;
  } cases[] = {{"primary", kPrimaryCommand, kPrimaryData, 4, 0x0C},
               {"secondary", kSecondaryCommand, kSecondaryData, 12, 0x74}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taken.clear();
    IrqLine line = Line(c.irq);
    const uint8_t bit = IrqBit(c.irq);
    bool was = bus.SaveAndDisableInterrupts();
    line.Set(true);  // masked: it waits in the request register
    EXPECT_EQ(In(c.command), bit) << "the request register, as the BIOS leaves the controller";
    Out(c.command, kOcw3ReadIsr);
    EXPECT_EQ(In(c.command), 0);
    Out(c.command, kOcw3);  // without RR the choice stays
    EXPECT_EQ(In(c.command), 0);
    Out(c.data, In(c.data) & ~bit);  // OCW1: unmasked
    bus.RestoreInterrupts(was);
    EXPECT_EQ(taken, std::vector<int>{c.vector});
    EXPECT_EQ(In(c.command), bit) << "in service until its end of interrupt";
    Out(c.command, kOcw3ReadIrr);
    EXPECT_EQ(In(c.command), 0) << "the request went into service";
    if (c.command == kSecondaryCommand) Out(kSecondaryCommand, kEoi);
    Out(kPrimaryCommand, kEoi);
    EXPECT_EQ(Isr(c.command), 0);
    Out(c.data, In(c.data) | bit);
    line.Set(false);
  }
}

TEST_F(InterruptControllersTest, PriorityBetweenTwoRequests) {
  Out(kPrimaryData, static_cast<uint8_t>(~(IrqBit(0) | IrqBit(3) | IrqBit(4))));
  IrqLine irq0 = Line(0), irq3 = Line(3), irq4 = Line(4);
  struct Case {
    const char* name;
    IrqLine* first;
    IrqLine* second;
    bool together;            // both raised inside one disabled section
    std::vector<int> before;  // taken before any end of interrupt
    std::vector<int> after;   // and after one
  } cases[] = {
      {"both waiting: the lower line first", &irq4, &irq3, true, {0x0B}, {0x0B, 0x0C}},
      {"a higher one interrupts a lower one in service", &irq4, &irq3, false, {0x0C, 0x0B}, {0x0C, 0x0B}},
      {"a lower one waits behind a higher one in service", &irq3, &irq4, false, {0x0B}, {0x0B, 0x0C}},
      {"IRQ 0 before IRQ 3", &irq3, &irq0, true, {0x08}, {0x08, 0x0B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taken.clear();
    bool was = c.together ? bus.SaveAndDisableInterrupts() : true;
    Pulse(*c.first);
    Pulse(*c.second);
    if (c.together) bus.RestoreInterrupts(was);
    EXPECT_EQ(taken, c.before);
    Out(kPrimaryCommand, kEoi);
    EXPECT_EQ(taken, c.after);
    while (Isr(kPrimaryCommand) != 0) Out(kPrimaryCommand, kEoi);
  }
}

TEST_F(InterruptControllersTest, SpecificAndNonSpecificEndOfInterrupt) {
  struct Case {
    const char* name;
    uint8_t ocw2;
    uint8_t inServiceAfter;
  } cases[] = {
      {"non-specific: the highest priority one", kEoi, IrqBit(4)},
      {"non-specific, rotating: the same", kOcw2R | kEoi, IrqBit(4)},
      {"specific, the lower one", kSpecificEoi | 4, IrqBit(3)},
      {"specific, the higher one", kSpecificEoi | 3, IrqBit(4)},
      {"specific, one not in service", kSpecificEoi | 5, IrqBit(3) | IrqBit(4)},
      {"no end of interrupt in the command", kOcw2Sl | 3, IrqBit(3) | IrqBit(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IoBus pc;
    for (int vector = 0; vector < 256; ++vector) pc.SetVector(static_cast<uint8_t>(vector), kRecorders[vector]);
    pc.Out(kPrimaryData, static_cast<uint8_t>(~(IrqBit(3) | IrqBit(4))));
    IrqLine irq3(pc.controllers(), 3, 0), irq4(pc.controllers(), 4, 0);
    irq4.Set(true);
    pc.Boundary();
    irq3.Set(true);
    pc.Boundary();
    pc.Out(kPrimaryCommand, kOcw3ReadIsr);
    ASSERT_EQ(pc.In(kPrimaryCommand), IrqBit(3) | IrqBit(4));
    pc.Out(kPrimaryCommand, c.ocw2);
    EXPECT_EQ(pc.In(kPrimaryCommand), c.inServiceAfter);
  }
}

TEST_F(InterruptControllersTest, TheSecondaryComesThroughTheCascadeWithItsOwnVectors) {
  // Reprogrammed at A0h/A1h: IRQ 8-15 at 28h-2Fh, only IRQ 10 unmasked.
  Out(kSecondaryCommand, kIcw1 | kIcw1Ic4);
  Out(kSecondaryData, 0x28);
  Out(kSecondaryData, kCascadeIrq);  // ICW3: its cascade identity
  Out(kSecondaryData, kIcw4Upm);
  Out(kSecondaryData, static_cast<uint8_t>(~IrqBit(10)));
  Out(kPrimaryData, static_cast<uint8_t>(~(IrqBit(kCascadeIrq) | IrqBit(3))));
  IrqLine irq3 = Line(3), irq10 = Line(10);

  // Through input 2 of the primary, IRQ 10 comes before IRQ 3.
  bool was = bus.SaveAndDisableInterrupts();
  Pulse(irq3);
  Pulse(irq10);
  bus.RestoreInterrupts(was);
  EXPECT_EQ(taken, std::vector<int>{0x2A});
  EXPECT_EQ(Isr(kPrimaryCommand), IrqBit(kCascadeIrq));
  EXPECT_EQ(Isr(kSecondaryCommand), IrqBit(10));

  // Each controller ends its own: with only the primary's, the secondary holds the next IRQ 10
  // off, and IRQ 3 goes first.
  Out(kPrimaryCommand, kEoi);
  EXPECT_EQ(taken, (std::vector<int>{0x2A, 0x0B}));
  Out(kPrimaryCommand, kEoi);
  Pulse(irq10);
  EXPECT_EQ(taken.size(), 2u);
  Out(kSecondaryCommand, kEoi);
  EXPECT_EQ(taken, (std::vector<int>{0x2A, 0x0B, 0x2A}));
  Out(kSecondaryCommand, kEoi);
  Out(kPrimaryCommand, kEoi);

  // A request masked at the secondary after the primary latched it runs nothing, and leaves
  // nothing in service; unmasked again, it is taken.
  was = bus.SaveAndDisableInterrupts();
  Pulse(irq10);
  Out(kSecondaryData, 0xFF);
  bus.RestoreInterrupts(was);
  EXPECT_EQ(taken.size(), 3u);
  EXPECT_EQ(Isr(kPrimaryCommand), 0);
  Out(kSecondaryData, static_cast<uint8_t>(~IrqBit(10)));
  EXPECT_EQ(taken, (std::vector<int>{0x2A, 0x0B, 0x2A, 0x2A}));
}

TEST_F(InterruptControllersTest, DevicesSharingAnIrqHoldItHighTogether) {
  Out(kPrimaryData, static_cast<uint8_t>(~IrqBit(3)));
  IrqLine first = Line(3, 1), second = Line(3, 2);
  first.Set(true);
  bus.Boundary();
  EXPECT_EQ(taken, std::vector<int>{0x0B});
  Out(kPrimaryCommand, kEoi);
  second.Set(true);
  first.Set(false);
  bus.Boundary();
  EXPECT_EQ(taken.size(), 1u) << "the input never fell: no new edge";
  second.Set(false);
  first.Set(true);
  bus.Boundary();
  EXPECT_EQ(taken.size(), 2u);
}

}  // namespace
}  // namespace qv
