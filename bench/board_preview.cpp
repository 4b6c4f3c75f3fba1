// The sysop's look at the demo board as the Quick start installs it, each run a whole command as
// the sysop types it (target: the whole preview in under a second):
// - quorvelin check;
// - quorvelin preview --png DIR --html DIR: every screen of the board as a picture, and the page
//   with an 80x24 caller's view beside each (22 screens, each a session of its own, twice).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "testkit/door_process.h"
#include "testkit/run_program.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The demo board as the Quick start installs it, with the example configuration, in a
// directory of its own.
struct QuickStartBoard {
  QuickStartBoard() { qv::testkit::InstallDemoBoard(QV_SOURCE_DIR, board, true); }
  qv::testkit::TempDir dir;
  fs::path board = dir.path() / "board";
};

void Command(benchmark::State& state, const std::vector<std::string>& arguments, int expected) {
  QuickStartBoard demo;
  for (auto _ : state) {
    const int code = qv::testkit::RunProgramFile(QV_DOOR_PATH, arguments, {}, demo.board.string());
    if (code != expected) state.SkipWithError(("exit code " + std::to_string(code)).c_str());
  }
}

void BM_Check(benchmark::State& state) { Command(state, {"check"}, 0); }
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewPngAndHtml(benchmark::State& state) {
  qv::testkit::TempDir out;
  Command(state, {"preview", "--png", out / "png", "--html", out / "html"}, 0);
}
BENCHMARK(BM_PreviewPngAndHtml)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
