/*
 * Replaces the running process with the separate survey program, trying two places relative to the
 * executable's own directory; control comes back only if both execv() calls fail.
 */
#include "platform/host/survey/survey_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace qv::host {

int RunSurveyProgram(char** argv) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string directory = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string(argv[0]);
  // npos + 1 wraps to 0, so a name without a slash gives an empty directory, which becomes ./
  // below.
  directory = directory.substr(0, directory.rfind('/') + 1);
  if (directory.empty()) directory = "./";
  const std::string installed = directory + "../libexec/quorvelin/quorvelin-survey";
  const std::string built = directory + "quorvelin-survey";
  execv(installed.c_str(), argv);
  execv(built.c_str(), argv);
  const std::string message = std::string("quorvelin: ") + argv[1] + ": cannot start quorvelin-survey (" + installed +
                              ", " + built + "): " + std::strerror(errno) + "\n";
  std::fputs(message.c_str(), stderr);
  return 2;
}

}  // namespace qv::host
