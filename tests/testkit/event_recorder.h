// The door's events as the host gets them: a recorder, and a scope in which the platform reports
// to it.
#pragma once
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/platform.h"

namespace qv::testkit {

struct EventRecorder : Events {
  struct Seen {
    EventKind kind;
    int node;
    std::string caller, text, file;
    int comPort;
  };
  void Report(const DoorEvent& e) override {
    seen.push_back({e.kind, e.node, std::string(e.caller), std::string(e.text), std::string(e.file), e.comPort});
  }
  // The texts seen, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Seen& s : seen) texts.push_back(s.text);
    return texts;
  }
  std::vector<Seen> seen;
};

// The recorder takes the door's events while this lives.
class Recording {
 public:
  explicit Recording(EventRecorder& recorder) : previous_(CurrentPlatform()) {
    Platform platform = previous_;
    platform.events = &recorder;
    InstallPlatform(platform);
  }
  ~Recording() { InstallPlatform(previous_); }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

 private:
  Platform previous_;
};

}  // namespace qv::testkit
