// `quorvelin check` and `quorvelin preview` run in a program of their own, quorvelin-survey,
// so that the door a caller gets does not carry their code and its libraries (the pictures,
// the HTML page, the headless session): each node's idle door keeps the memory it had. The
// door hands such a command line on to that program unchanged.
#pragma once
#include <string_view>

namespace qv::host {

// The first argument names one of the commands.
inline bool IsSurveyCommand(std::string_view argument) { return argument == "check" || argument == "preview"; }

// Runs quorvelin-survey with the door's own arguments (argv as main() has it): the one installed
// beside the door's directory in ../libexec/quorvelin/, else the one in the door's directory (a
// build tree). Returns only when neither can be started, with exit code 2 and the reason said
// on standard error.
int RunSurveyProgram(char** argv);

}  // namespace qv::host
