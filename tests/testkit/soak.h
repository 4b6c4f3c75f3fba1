// The reliability suite's shared pieces: how many runs (a few in `make test`, many in
// `make soak`, from QUORVELIN_SOAK_RUNS), random moments, and the check that a host file is
// whole: the old one, or the old one with only the caller's minutes changed.
#pragma once
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

namespace qv::soak {

inline int Runs(int quick) {
  const char* runs = std::getenv("QUORVELIN_SOAK_RUNS");
  return runs != nullptr && std::atoi(runs) > 0 ? std::atoi(runs) : quick;
}

// The long run (`make soak`), which also takes the cases too slow for `make test`.
inline bool Soaking() { return std::getenv("QUORVELIN_SOAK_RUNS") != nullptr; }

inline std::mt19937& Random() {
  static std::mt19937 random(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return random;
}
inline int Below(int n) { return static_cast<int>(Random()() % static_cast<unsigned>(n)); }

// A bulletin of a megabyte unless told otherwise: still on its way while a caller hangs up or
// a signal comes.
inline std::string LongBulletin(size_t bytes = 1u << 20) {
  std::string text;
  while (text.size() < bytes) text += "\x1b[1;33mThe long bulletin goes on and on.\x1b[0m\r\n";
  return text;
}

constexpr size_t kTimeLeft = 1317;  // the two bytes of the drop file's minutes

inline bool WholeDropFile(const std::string& now, const std::string& old) {
  if (now.size() != old.size() || now.size() < kTimeLeft + 2) return false;
  std::string same = now;
  same[kTimeLeft] = old[kTimeLeft];
  same[kTimeLeft + 1] = old[kTimeLeft + 1];
  return same == old;
}

// A line of the door's log: it begins with its date and names its node.
inline bool IsDoorLogLine(const std::string& line) {
  return line.starts_with("20") && line.find(" node ") != std::string::npos;
}

// The figures of a soak: printed as one line, so that `make soak` can add them up.
struct Figures {
  const char* what;
  int runs = 0, crashes = 0, hangs = 0, torn = 0;
  ~Figures() {
    std::printf("SOAK %s: runs %d, crashes %d, hangs %d, files torn %d\n", what, runs, crashes, hangs, torn);
  }
};

}  // namespace qv::soak
