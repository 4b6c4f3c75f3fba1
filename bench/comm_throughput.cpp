// Bytes per second through the UART driver: PutByte to a TCP peer and from the peer to GetByte,
// beside the software PC's own rate (the same UART written and read at its registers, no driver).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "comm/driver_defaults.h"
#include "comm/port_layer.h"
#include "comm/uart_driver.h"
#include "comm/uart_service.h"
#include "platform/host/clock.h"
#include "platform/host/lines/descriptor_endpoint.h"
#include "platform/host/poller.h"
#include "platform/machine/machine.h"
#include "testkit/no_files.h"

namespace qv {
namespace {

constexpr uint16_t kCom1 = 0x3F8;
constexpr size_t kBlock = 64 * 1024;

// A TCP connection on the loopback: the door's end on COM1 of a software PC on the real clock
// and poll loop, the peer's end served by a thread that sinks or sources bytes.
class Rig {
 public:
  explicit Rig(bool peerSends) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int door = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(door, reinterpret_cast<sockaddr*>(&address), sizeof address);
    peer_ = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    machine_.AttachLine(0, std::make_unique<host::DescriptorEndpoint>(door, door, true, &poller_));
    saved_ = CurrentPlatform();
    InstallPlatform(machine_.Services(files_));
    peerThread_ = std::thread([this, peerSends] {
      std::vector<char> buffer(65536, 'x');
      while (!stop_) {
        ssize_t done = peerSends ? ::send(peer_, buffer.data(), buffer.size(), MSG_NOSIGNAL)
                                 : ::recv(peer_, buffer.data(), buffer.size(), 0);
        if (done <= 0) break;
      }
    });
  }
  ~Rig() {
    stop_ = true;
    ::shutdown(peer_, SHUT_RDWR);
    peerThread_.join();
    ::close(peer_);
    InstallPlatform(saved_);
  }
  Bios& bios() { return platform::bios(); }

 private:
  host::LinuxClock clock_;
  host::Poller poller_;
  Machine machine_{clock_, poller_};
  testkit::NoFiles files_;
  Platform saved_;
  int peer_ = -1;
  std::atomic<bool> stop_{false};
  std::thread peerThread_;
};

PortRecord* OpenCom1() {
  uart::InitUartDriver();
  PortRecord* port = nullptr;
  driverTable.OpenPortKeep(port, 0, 5000, 5000);
  if (port != nullptr) EnableHardwareFlow(port, 4000, 500, 0x0A);
  return port;
}

void BM_PutByteToTcpPeer(benchmark::State& state) {
  Rig rig(false);
  PortRecord* port = OpenCom1();
  if (port == nullptr) return state.SkipWithError("COM1 did not open");
  for (auto _ : state) {
    for (size_t i = 0; i < kBlock; ++i) {
      while (!driverTable.TransmitReady(port)) rig.bios().IdleInt15();
      driverTable.PutByte(port, static_cast<uint8_t>(i));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
  driverTable.ClosePort(port);
}
BENCHMARK(BM_PutByteToTcpPeer)->Unit(benchmark::kMillisecond);

void BM_TcpPeerToGetByte(benchmark::State& state) {
  Rig rig(true);
  PortRecord* port = OpenCom1();
  if (port == nullptr) return state.SkipWithError("COM1 did not open");
  uint8_t byte = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kBlock; ++i) {
      while (!driverTable.ByteReady(port)) rig.bios().IdleInt15();
      driverTable.GetByte(port, byte);
    }
  }
  benchmark::DoNotOptimize(byte);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
  driverTable.ClosePort(port);
}
BENCHMARK(BM_TcpPeerToGetByte)->Unit(benchmark::kMillisecond);

// The software PC's own rate: the same line, the UART polled at its registers, no interrupts.
void BM_SoftwarePcSendRate(benchmark::State& state) {
  Rig rig(false);
  Serial& io = platform::serial();
  for (auto _ : state) {
    for (size_t i = 0; i < kBlock; ++i) {
      while ((io.In(kCom1 + 5) & 0x20) == 0) rig.bios().IdleInt15();
      io.Out(kCom1, static_cast<uint8_t>(i));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_SoftwarePcSendRate)->Unit(benchmark::kMillisecond);

void BM_SoftwarePcReceiveRate(benchmark::State& state) {
  Rig rig(true);
  Serial& io = platform::serial();
  uint8_t byte = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kBlock; ++i) {
      while ((io.In(kCom1 + 5) & 0x01) == 0) rig.bios().IdleInt15();
      byte = io.In(kCom1);
    }
  }
  benchmark::DoNotOptimize(byte);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_SoftwarePcReceiveRate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
