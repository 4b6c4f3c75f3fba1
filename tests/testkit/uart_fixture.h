// The UART driver on the software PC: COM ports wired to socket pairs through the host's
// descriptor endpoint, the test holding the caller's end.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "comm/driver_defaults.h"
#include "comm/port_layer.h"
#include "comm/uart_driver.h"
#include "comm/uart_service.h"
#include "platform/host/lines/descriptor_endpoint.h"
#include "platform/platform.h"
#include "testkit/comm_fixture.h"

namespace qv::testkit {

class UartTest : public CommTest {
 protected:
  UartTest() {
    if (platform_.serial == nullptr) platform_.serial = &machine_.bus();
    InstallPlatform(platform_);
    uart::InitUartDriver();
    bases_ = uart::uartBaseTable;
    irqs_ = uart::uartIrqTable;
    vectors_ = uart::uartVectorTable;
    com34_ = uart::com34Selection;
  }
  ~UartTest() override {
    for (int entry = kPortRegistryFirst; entry <= kPortRegistryLast; ++entry) {
      if (portRegistry[entry] != nullptr) portRegistry[entry]->closeProc(portRegistry[entry]);
    }
    uart::uartBaseTable = bases_;
    uart::uartIrqTable = irqs_;
    uart::uartVectorTable = vectors_;
    uart::com34Selection = com34_;
    for (int fd : callers_) ::close(fd);
  }

  // Wires COM port comIndex to a socket pair; returns the caller's end.
  int Attach(int comIndex, UartKind kind = UartKind::k16550A, uint16_t base = 0, int irq = 0, int bufferBytes = 0) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    if (bufferBytes != 0) {
      for (int fd : fds) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
      }
    }
    machine_.AttachLine(comIndex, std::make_unique<host::DescriptorEndpoint>(fds[0], fds[0], true, nullptr), kind,
                        false, base, irq);
    callers_.push_back(fds[1]);
    return fds[1];
  }

  PortRecord* Open(uint8_t comIndex, uint16_t inSize = 5000, uint16_t outSize = 5000) {
    PortRecord* port = nullptr;
    driverTable.OpenPortKeep(port, comIndex, inSize, outSize);
    EXPECT_EQ(portStatus, kPortOk);
    return port;
  }

  uint8_t In(uint16_t port) { return platform::serial().In(port); }
  void Out(uint16_t port, uint8_t value) { platform::serial().Out(port, value); }
  uint16_t Divisor(uint16_t base) {
    uint8_t lcr = In(base + 3);
    Out(base + 3, lcr | 0x80);
    uint16_t divisor = static_cast<uint16_t>(In(base) | In(base + 1) << 8);
    Out(base + 3, lcr);
    return divisor;
  }

  void Idle() { bios().IdleInt15(); }

  void CallerWrite(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t done = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (done > 0) {
        bytes.remove_prefix(static_cast<size_t>(done));
      } else {
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << "caller write failed";
        Idle();
      }
    }
  }
  // What the caller has been sent so far, without waiting.
  std::string CallerTake(int fd) {
    std::string got;
    char buffer[65536];
    for (;;) {
      ssize_t done = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (done <= 0) return got;
      got.append(buffer, static_cast<size_t>(done));
    }
  }
  // Idles until the caller has been sent count bytes (a generous bound on the idle calls).
  std::string CallerRead(int fd, size_t count) {
    std::string got = CallerTake(fd);
    for (int pass = 0; got.size() < count && pass < 100000; ++pass) {
      Idle();
      got += CallerTake(fd);
    }
    return got;
  }
  // Idles until the door has count received bytes waiting.
  void AwaitInput(PortRecord* port, uint16_t count) {
    for (int pass = 0; port->inCount < count && pass < 100000; ++pass) Idle();
    EXPECT_GE(port->inCount, count);
  }

 private:
  std::array<uint16_t, uart::kComPorts> bases_;
  std::array<uint8_t, uart::kComPorts> irqs_;
  std::array<uint8_t, uart::kComPorts> vectors_;
  uint8_t com34_ = 2;
  std::vector<int> callers_;
};

}  // namespace qv::testkit
