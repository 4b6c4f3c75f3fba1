/*
 * Runs the door's own code on a software PC that lives for one call, and gives back what it found
 * or drew. HeadlessPc puts its services in the place of the installed platform, so the survey or
 * session called next runs on them, and its destructor puts the former platform back. Capture
 * steers the session from inside: KeyWaitBios calls a hook at each key wait, and the hook presses
 * the next key, takes the screen or hangs up. The platform is shared by the whole program, so one
 * run has to end before the next begins.
 */
#include "platform/host/survey/headless_session.h"

#include <functional>
#include <memory>

#include "platform/host/board/dos_files.h"
#include "platform/host/survey/read_only_dos.h"
#include "platform/host/survey/virtual_time.h"
#include "platform/machine/machine.h"

namespace qv::host {
namespace {

// Alt-H: the sysop hangs up, which ends any session from its next key wait.
constexpr BiosKey kAltH{0, 35};

// The machine's BIOS, with a look at each wait of the door's key wait that found no key: the
// moment the session waits for the sysop, with its screen drawn.
class KeyWaitBios : public Bios {
 public:
  KeyWaitBios(Bios& bios, std::function<void()> onKeyWait) : bios_(bios), onKeyWait_(std::move(onKeyWait)) {}
  uint32_t TickCount() override { return bios_.TickCount(); }
  uint8_t ModelByte() override { return bios_.ModelByte(); }
  bool SystemConfiguration(uint8_t& model, uint8_t& submodel, uint8_t& feature1) override {
    return bios_.SystemConfiguration(model, submodel, feature1);
  }
  void IdleInt15() override { bios_.IdleInt15(); }
  void IdleInt2F() override { bios_.IdleInt2F(); }
  void IdleInt15For(int32_t ticks) override {
    // The hook comes before the wait, so a key it pushes is already in the buffer when the wait
    // begins.
    onKeyWait_();
    bios_.IdleInt15For(ticks);
  }

 private:
  Bios& bios_;
  std::function<void()> onKeyWait_;
};

class TextsOfEvents : public Events {
 public:
  explicit TextsOfEvents(std::vector<std::string>* texts) : texts_(texts) {}
  void Report(const DoorEvent& event) override {
    // Capture passes no list, and the texts are then dropped.
    if (texts_ != nullptr) texts_->emplace_back(event.text);
  }

 private:
  std::vector<std::string>* texts_;
};

// One software PC with the platform installed for its life, the previous one back after.
class HeadlessPc {
 public:
  HeadlessPc(const HeadlessSetup& setup, std::function<void()> onKeyWait, std::vector<std::string>* events)
      : dos_(clock_, setup.drives, Parameters(setup)), readOnly_(dos_), events_(events), previous_(CurrentPlatform()) {
    dos_.SetReport([](const std::string&) {});
    if (setup.records)
      for (const CallRecords::File& file : setup.records->files) dos_.ServeNodeFile(file.stem, file.bytes);
    // SetWindow counts from 1 and takes the last column and row: 24 rows give the window 1,1 to
    // 80,24.
    if (setup.rows != machine_.screen().Rows()) machine_.screen().SetWindow(1, 1, TextScreen::kColumns, setup.rows);
    Platform platform = machine_.Services(readOnly_);
    bios_ = std::make_unique<KeyWaitBios>(*platform.bios, std::move(onKeyWait));
    platform.bios = bios_.get();
    platform.events = &events_;
    if (setup.records) platform.hostNode = setup.records->node;
    // Installed last, once the BIOS wrapper, the events and the node are in place; previous_ was
    // read in the initializer list, before this replaces it.
    InstallPlatform(platform);
  }
  ~HeadlessPc() { InstallPlatform(previous_); }
  HeadlessPc(const HeadlessPc&) = delete;
  HeadlessPc& operator=(const HeadlessPc&) = delete;

  Machine& machine() { return machine_; }

 private:
  static std::vector<std::string> Parameters(const HeadlessSetup& setup) {
    std::vector<std::string> parameters = setup.doorParameters;
    parameters.emplace_back("-L");  // no port, whatever the drop file says
    return parameters;
  }

  // The order of these members counts: dos_ is built on clock_, and readOnly_ on dos_.
  VirtualClock clock_;
  VirtualWait wait_{clock_};
  Machine machine_{clock_, wait_};
  LinuxDos dos_;
  ReadOnlyDos readOnly_;
  TextsOfEvents events_;
  std::unique_ptr<KeyWaitBios> bios_;
  Platform previous_;
};

}  // namespace

BoardSurvey HeadlessBoard::Survey(BoardSurvey (*survey)(), std::vector<std::string>& events) const {
  HeadlessPc pc(
      setup_, [] {}, &events);
  return survey();
}

// With the keys A and B, the first wait gets A, the second B, the third takes the screen and
// presses Alt-H, and later waits press Alt-H again until the session ends. For an atEnd screen the
// third wait presses nothing, and the picture is taken after the session returns.
ScreenCapture HeadlessBoard::Capture(const SurveyScreen& screen, int (*session)()) const {
  ScreenCapture capture{screen.name, screen.title, setup_.rows, {}, false, 0};
  std::size_t next = 0;
  bool captured = false;
  Machine* machine = nullptr;
  auto take = [&] {
    const TextScreen& text = machine->screen();
    capture.cells.clear();
    for (int row = 0; row < capture.rows; ++row)
      for (int column = 0; column < TextScreen::kColumns; ++column) capture.cells.push_back(text.CellAt(column, row));
    captured = true;
  };
  HeadlessPc pc(
      setup_,
      [&] {
        KeyboardBuffer& keyboard = machine->keyboard();
        if (captured) {
          keyboard.Push(kAltH);
        } else if (next < screen.keys.size()) {
          keyboard.Push(screen.keys[next++]);
        } else if (!screen.atEnd) {
          take();
          keyboard.Push(kAltH);
        }
      },
      nullptr);
  // The hook reads this pointer, so it must be set before session() runs.
  machine = &pc.machine();
  const int code = session();
  if (!captured) {
    take();
    capture.exitCode = code;
    capture.endedEarly = !screen.atEnd;
  }
  return capture;
}

}  // namespace qv::host
