// quorvelin-survey: `quorvelin check` and `quorvelin preview`, which the door hands on to this
// program (see platform/host/survey/survey_program.h); it also runs on its own, with the same
// arguments: quorvelin-survey check [BOARD] ..., quorvelin-survey preview [BOARD] ....
// The composition root of the two commands: it hands them the door's parts they run.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/board_survey.h"
#include "door/foreign_drop_file.h"
#include "platform/host/survey/survey_command.h"

extern char** environ;

namespace {

// Another host's drop file made into the door's records for a look at the board (check,
// preview): the caller's line is not taken, so the descriptor it names is not looked at.
bool SurveyRecords(std::string_view text, const qv::host::HostOptions& options, const qv::BoardConfig& board,
                   qv::host::CallRecords& records, std::string& error) {
  auto call = std::make_unique<qv::ForeignCall>();
  const qv::ForeignDropFile file{options.dropFile, *options.format, options.doorArguments, options.node};
  if (!qv::ConvertDropFile(text, file, board, *call, error)) return false;
  records.files = {{qv::kDropFileStem, {call->drop.bytes.begin(), call->drop.bytes.end()}},
                   {qv::kHostConfigStem, {call->host.bytes.begin(), call->host.bytes.end()}}};
  records.node = call->node;
  return true;
}

constexpr qv::host::SurveyDoor kSurveyDoor{&qv::SurveyBoard, &qv::RunSurveySession, &SurveyRecords};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !qv::host::IsSurveyCommand(argv[1])) {
    std::fputs("usage: quorvelin check [BOARD] [--json] ... | quorvelin preview [BOARD] ... (quorvelin(1))\n", stderr);
    return 2;
  }
  return qv::host::RunSurveyCommand(std::vector<std::string>(argv + 1, argv + argc), environ, kSurveyDoor);
}
