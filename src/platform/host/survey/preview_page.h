// The preview's HTML page: every screen of the board side by side as the sysop's 80x25 screen
// shows it, with an 80x24 caller's view beside it where that differs, and what check found. The
// page marks a picture that does not load, and counts those that did on its body.
#pragma once
#include <string>
#include <vector>

#include "platform/host/survey/findings_report.h"

namespace qv::host {

struct PageScreen {
  std::string name;  // its picture is name.png
  std::string title;
  std::string caller;  // the 80x24 caller's picture when it differs, else empty
  std::string note;    // what the sysop should know about it (the session ended early), or empty
};

std::string PreviewPage(const std::string& board, const std::vector<PageScreen>& screens,
                        const std::vector<Reported>& findings, int width, int height, int callerHeight);

}  // namespace qv::host
