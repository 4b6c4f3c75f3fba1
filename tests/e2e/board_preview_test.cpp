// check and preview on the demo board as the Quick start installs it: clean, the menu's picture
// the session's own screen and the README's, the HTML page whole in a real browser, and nothing
// written to a board that is read only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/survey/screen_image.h"
#include "platform/machine/cp437.h"
#include "testkit/door_process.h"
#include "testkit/run_program.h"
#include "testkit/temp_dir.h"

namespace qv::host {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

using Ran = testkit::CommandRun;

// A shell command's exit code and what it wrote; none of the sysop's door settings of this
// environment reach it.
Ran Shell(const std::string& command) {
  return testkit::RunCommand("env -u VRXHOME -u QUORVELIN_CONFIG -u QUORVELIN_DROPFILE " + command + " 2>&1");
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

Picture ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
  image.format = PNG_FORMAT_RGB;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) return Picture{};
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  return picture;
}

Picture AsRgb(const ScreenPicture& drawn) {
  Picture picture{drawn.width, drawn.height, {}};
  for (uint8_t colour : drawn.pixels)
    for (uint8_t part : VgaColour(colour)) picture.rgb.push_back(part);
  return picture;
}

// The cells of a snapshot file: its rows of glyphs (UTF-8) and of attributes (hexadecimal).
std::vector<Cell> SnapshotCells(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> glyphs, attributes;
  std::string line;
  while (std::getline(in, line) && line != "--") glyphs.push_back(line);
  while (std::getline(in, line) && !line.starts_with("cursor")) attributes.push_back(line);
  std::vector<Cell> cells;
  for (std::size_t row = 0; row < glyphs.size() && row < attributes.size(); ++row) {
    const std::string& g = glyphs[row];
    for (std::size_t at = 0, column = 0; at < g.size(); ++column) {
      const auto lead = static_cast<uint8_t>(g[at]);
      const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
      for (int k = 1; k < length; ++k) c = c << 6 | (static_cast<uint8_t>(g[at + k]) & 0x3F);
      at += static_cast<std::size_t>(length);
      const int byte = UnicodeToCp437(c);
      cells.push_back(Cell{static_cast<uint8_t>(byte < 0 ? '?' : byte),
                           static_cast<uint8_t>(std::stoi(attributes[row].substr(column * 2, 2), nullptr, 16))});
    }
  }
  return cells;
}

// The caller check and preview take without a drop file, as a DOOR32.SYS of a host.
const char kLocalCaller[] = "0\r\n0\r\n0\r\nlocal\r\n1\r\nSysop\r\nsysop\r\n100\r\n60\r\n1\r\n1\r\n";

class DemoPreview : public ::testing::Test {
 protected:
  void SetUp() override { testkit::InstallDemoBoard(QV_SOURCE_DIR, board, true); }

  Ran Quorvelin(const std::string& arguments) {
    return Shell("sh -c \"cd '" + board.string() + "' && " + QV_DOOR_PATH + " " + arguments + "\"");
  }

  testkit::TempDir dir;
  fs::path board = dir.path() / "board";
};

TEST_F(DemoPreview, ChecksClean) {
  const Ran run = Quorvelin("check");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "quorvelin check: 0 errors, 0 warnings\n");
}

TEST_F(DemoPreview, TheMenuPictureIsTheSessionsScreenAndTheReadmes) {
  const Ran run = Quorvelin("preview --png '" + (dir / "png") + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // A picture for each screen of the session: the menu on each item, each bulletin, the host's two.
  for (const char* name : {"menu-01", "menu-10", "bull01", "bull10", "timeout", "lockout"})
    EXPECT_TRUE(fs::exists(dir / (std::string("png/") + name + ".png"))) << name;

  // The door itself, started by a host for the same caller, waiting in its menu.
  const std::string drop = dir.Write("drop/DOOR32.SYS", kLocalCaller);
  const std::string snapshot = dir / "snapshot.txt";
  testkit::DoorProcess door(QV_DOOR_PATH, {"--dropfile=" + drop},
                            {"QUORVELIN_CONSOLE=none", "QUORVELIN_WATCH=none", "QUORVELIN_SNAPSHOT=" + snapshot},
                            board.string(), dir / "door.out");
  // Waiting for a key is waiting in poll(); the snapshot is written at once then.
  ASSERT_TRUE(testkit::WaitsInPoll(door.pid()));
  kill(door.pid(), SIGUSR1);
  for (auto until = std::chrono::steady_clock::now() + 10s;
       !fs::exists(snapshot) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  const std::vector<Cell> cells = SnapshotCells(dir.Read("snapshot.txt"));
  kill(door.pid(), SIGTERM);
  EXPECT_EQ(door.Wait(10000ms), 1);
  ASSERT_EQ(cells.size(), 2000u);

  std::string error;
  const std::optional<TextFont> font = TextFont::Load(kVgaFontFile, error);
  ASSERT_TRUE(font) << error;
  const Picture previewed = ReadPng(dir / "png/menu-01.png");
  ASSERT_EQ(previewed.width, 640);
  ASSERT_EQ(previewed.height, 400);
  EXPECT_TRUE(previewed.rgb == AsRgb(DrawCells(*font, cells, 25)).rgb) << "the preview is not the session's screen";
  // The picture of "Checking a board" in the README is this one.
  EXPECT_TRUE(previewed.rgb == ReadPng(std::string(QV_SOURCE_DIR) + "/doc/preview-menu.png").rgb)
      << "doc/preview-menu.png is not what preview draws now: make it again with quorvelin preview --png";
}

TEST_F(DemoPreview, ThePageShowsEveryPictureInChromium) {
  const std::string html = dir / "html";
  const Ran run = Quorvelin("preview --html '" + html + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::size_t pictures = 0;
  for (const auto& entry : fs::directory_iterator(html)) pictures += entry.path().extension() == ".png";
  ASSERT_GE(pictures, 22u);
  // What a browser makes of the page once it loaded: the body counts the pictures that did.
  auto shown = [&] {
    const testkit::TempDir profile;
    const std::string sandbox = geteuid() == 0 ? " --no-sandbox" : "";
    const Ran chromium = Shell(
        "timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync" +
        sandbox + " --user-data-dir='" + profile.path().string() + "' --virtual-time-budget=10000 --dump-dom 'file://" +
        html + "/index.html'");
    std::smatch body;
    EXPECT_TRUE(
        std::regex_search(chromium.output, body, std::regex(R"re(<body data-images="(\d+)" data-loaded="(\d+)")re")))
        << chromium.output;
    return std::pair{std::stoul(body[1]), std::stoul(body[2])};
  };
  const auto [images, loaded] = shown();
  EXPECT_EQ(images, pictures);
  EXPECT_EQ(loaded, pictures);
  // A picture that is not there is one fewer shown.
  fs::remove(html + "/bull03.png");
  EXPECT_EQ(shown().second, pictures - 1);
}

// A board the sysop cannot write: check and preview run as an unprivileged user (nobody, when
// the test runs as root) and leave every file of it as it was.
TEST_F(DemoPreview, ReadsABoardItCannotWriteAndWritesNothingThere) {
  auto listing = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(board)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream content;
      if (entry.is_regular_file()) content << in.rdbuf();
      files[entry.path().string()] =
          content.str() + "@" + std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
    }
    return files;
  };
  const auto before = listing();
  for (const auto& entry : fs::recursive_directory_iterator(board))
    fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  fs::permissions(board, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::string out = dir / "out";
  fs::create_directories(out);
  fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(out, fs::perms::all, fs::perm_options::add);
  const std::string user = geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
  const std::string cd = "cd '" + board.string() + "' && ";
  const Ran checked = Shell(user + "sh -c \"" + cd + QV_DOOR_PATH + " check\"");
  EXPECT_EQ(checked.exitCode, 0) << checked.output;
  const Ran previewed =
      Shell(user + "sh -c \"" + cd + QV_DOOR_PATH + " preview --png '" + out + "' --html '" + out + "'\"");
  EXPECT_EQ(previewed.exitCode, 0) << previewed.output;
  EXPECT_TRUE(fs::exists(out + "/index.html"));
  EXPECT_TRUE(listing() == before);
  fs::permissions(board, fs::perms::owner_all, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(board))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace qv::host
