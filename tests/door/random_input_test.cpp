// The door's code passes, macros, host records and display files fed arbitrary bytes: no text
// grows past 255 characters, no record is read outside its bytes, and every display file is
// shown whole, byte for byte, however its bytes fall.
#include "testkit/random_input.h"

#include <filesystem>

#include "door/display_files.h"
#include "door/host_files.h"
#include "door/macros.h"
#include "door/output.h"
#include "door/session.h"
#include "support/exit_chain.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

using testkit::DoorTest;
using testkit::RandomInput;

constexpr std::string_view kMacroNames[] = {
    "@USERNAME@",    "@LOCATION@",   "@BOARDNAME@",  "@SYSOP@",    "@BBSLOCATION@", "@KITVERSION@",
    "@SECLEVELS@",   "@PHONENR@",    "@LASTTIME@",   "@LASTDATE@", "@LASTCONF@",    "@MPOSTED@",
    "@MRECIVED@",    "@UPS@",        "@DOWNS@",      "@RATIO@",    "@RATIOTYPE@",   "@COMPUTERTYPE@",
    "@TIMEDAY@",     "@TOPUPCPS@",   "@TOPDOWNCPS@", "@DOWNBDAY@", "@UPK@",         "@DOWNK@",
    "@CONFNAME@",    "@CALLS@",      "@TIMELEFT@",   "@DATE@",     "@TIME@",        "@NODENR@",
    "@TOTALSCALLS@", "@TODAYCALLS@", "@BAUD@",       "@MOREOFF@",  "@MOREON@",      "@CLS@",
    "@username@",    "@X",           "@x1f",         "@X9",        "@X94",          "@X8F"};
constexpr std::string_view kCodePieces[] = {"|",  "|0", "|07", "|5", "|59", "|15", "|41",  "|51",   "||", "@",
                                            "@@", "X",  "1",   "F",  " ",   "\a",  "\r\n", "\x1b[", "\f"};

// Up to 255 bytes of macros, colour codes and any bytes.
std::string RandomText(RandomInput& random) {
  std::string text;
  const std::size_t length = random.Below(256);
  while (text.size() < length) {
    switch (random.Below(3)) {
      case 0: text += random.Pick(kMacroNames); break;
      case 1: text += random.Pick(kCodePieces); break;
      default: text += static_cast<char>(random.Byte());
    }
  }
  return text.substr(0, length);
}

class RandomInputTest : public DoorTest {
 protected:
  void SetUp() override { doorSession.homeDirectory = "C:\\"; }

  // Records of any bytes, their texts (often) macros and codes that expand in turn.
  void RandomRecords(RandomInput& random) {
    for (uint8_t& b : doorSession.dropFile.bytes) b = random.Byte();
    for (uint8_t& b : doorSession.hostConfig.bytes) b = random.Byte();
    for (const RecordField& f : kDropFileFields)
      if (f.type == FieldType::kText && random.OneIn(2))
        SetRecordText(doorSession.dropFile.bytes, f.offset, RandomText(random));
    for (const RecordField& f : kHostConfigFields)
      if (f.type == FieldType::kText && random.OneIn(2))
        SetRecordText(doorSession.hostConfig.bytes, f.offset, RandomText(random));
    SetRecordU16(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "computerType"),
                 static_cast<uint16_t>(random.Below(40)));
  }
};

TEST_F(RandomInputTest, EveryPassKeepsAnyTextShort) {
  for (uint32_t seed : testkit::kRandomSeeds) {
    RandomInput random(seed);
    RandomRecords(random);
    for (int i = 0; i < 40; ++i) {
      doorSession.ansi = random.OneIn(2);
      const std::string text = RandomText(random);
      for (void (*pass)(ShortText&) : {ExpandPipeCodes, ExpandMacros, ExpandAtCodes}) {
        ShortText changed = text;
        pass(changed);
        EXPECT_LE(changed.size(), 255u) << "seed " << seed << ": " << text;
      }
    }
  }
}

TEST_F(RandomInputTest, AnyTextReachesTheCallerAsAShortText) {
  doorSession.expandPipeCodes = doorSession.expandMacros = doorSession.expandAtCodes = true;
  for (uint32_t seed : testkit::kRandomSeeds) {
    RandomInput random(seed);
    RandomRecords(random);
    Remote(random.OneIn(2));
    for (int i = 0; i < 40; ++i) {
      const std::string text = RandomText(random);
      line.sent.clear();
      if (random.OneIn(2)) {
        WriteText(text);
      } else {
        WriteLine(text);
      }
      // A clear from @CLS@ goes out as its own 4 bytes besides the text.
      std::string sent = line.sent;
      for (std::size_t p; (p = sent.find("\x1b[2J")) != std::string::npos;) sent.erase(p, 4);
      EXPECT_LE(sent.size(), 255u) << "seed " << seed << ": " << text;
    }
  }
}

// A host record file of any size and bytes: read whole when it holds the record, else absent.
TEST_F(RandomInputTest, HostRecordFilesOfAnySize) {
  for (uint32_t seed : testkit::kRandomSeeds) {
    RandomInput random(seed);
    for (int i = 0; i < 6; ++i) {
      doorSession = DoorSession{};
      doorSession.homeDirectory = "C:\\";
      const std::size_t dropSize = DropFileRecord::kSize - 2 + random.Below(5);
      const std::size_t hostSize =
          random.OneIn(2) ? random.Below(HostConfigRecord::kSize) : HostConfigRecord::kSize + random.Below(3);
      const std::string drop = random.Bytes(dropSize), host = random.Bytes(hostSize);
      pc.dir.Write("VRXDOOR.DA0", drop);
      pc.dir.Write("VRXMAIN.CF0", host);
      ReadDropFile();
      ReadHostConfig();
      ASSERT_EQ(doorSession.dropFileRead, dropSize >= DropFileRecord::kSize) << seed;
      ASSERT_EQ(doorSession.hostConfigRead, hostSize >= HostConfigRecord::kSize) << seed;
      if (doorSession.dropFileRead) {
        EXPECT_EQ(std::string(doorSession.dropFile.bytes.begin(), doorSession.dropFile.bytes.end()),
                  drop.substr(0, DropFileRecord::kSize));
        EXPECT_EQ(doorSession.minutesAllowed, doorSession.dropFile.timeLeft());
      }
      if (doorSession.hostConfigRead) {
        EXPECT_EQ(std::string(doorSession.hostConfig.bytes.begin(), doorSession.hostConfig.bytes.end()),
                  host.substr(0, HostConfigRecord::kSize));
      }
    }
  }
}

// CONFER.CFG and BBS.DAT of any size: a record the file holds gives its text and number, one it
// does not hold is run-time error 100.
TEST_F(RandomInputTest, ConferenceAndCounterFilesOfAnySize) {
  for (uint32_t seed : testkit::kRandomSeeds) {
    RandomInput random(seed);
    for (int i = 0; i < 8; ++i) {
      static std::string conferences, counters;
      static uint8_t number;
      conferences = random.Bytes(random.Below(4 * ConferenceRecord::kSize));
      counters = random.Bytes(random.Below(2 * BbsStatsRecord::kSize));
      number = static_cast<uint8_t>(random.Below(6));
      pc.dir.Write("CONFER.CFG", conferences);
      pc.dir.Write("BBS.DAT", counters);
      const bool conferenceThere = conferences.size() >= std::max(number, uint8_t{1}) * ConferenceRecord::kSize;
      const bool countersThere = counters.size() >= BbsStatsRecord::kSize;
      SetRecordU8(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "conferenceNumber"), number);
      const int code = RunProgram(+[]() -> int {
        ShortText conference = "@CONFNAME@", calls = "@TOTALSCALLS@";
        ExpandMacros(conference);
        ExpandMacros(calls);
        const std::size_t at = (number > 1 ? number - 1 : 0) * ConferenceRecord::kSize;
        BbsStatsRecord stats;
        std::copy_n(counters.begin(), stats.bytes.size(), stats.bytes.begin());
        const ConferenceRecord& read = doorSession.conference;
        const bool right = std::string(read.bytes.begin(), read.bytes.end()) == conferences.substr(at, read.kSize) &&
                           calls == std::to_string(stats.totalCalls());
        return right ? 0 : 1;
      });
      EXPECT_EQ(code, conferenceThere && countersThere ? 0 : 100)
          << "seed " << seed << " conference " << int(number) << " of " << conferences.size() << " bytes, "
          << counters.size() << " bytes of counters";
      ResetExitChain();
    }
  }
}

// A display file as a caller receives it: each line end (CR and one LF after it, or the end of
// the file; paged, also a LF of its own) becomes CR LF, every other byte up to the first Ctrl-Z
// goes out unchanged.
std::string AsSent(std::string_view file, bool paged = false) {
  file = file.substr(0, file.find('\x1a'));
  std::string sent;
  for (std::size_t i = 0; i < file.size();) {
    if (paged && file[i] == '\n') {
      sent += "\r\n";
      ++i;
      continue;
    }
    sent += file[i++];
    if (i < file.size() && file[i] != '\r') continue;
    if (i < file.size()) ++i;
    if (i < file.size() && file[i] == '\n') ++i;
    sent += "\r\n";
  }
  return sent;
}

// Any bytes, lines of any length and every kind of line end, over many buffer fills.
std::string RandomScreenFile(RandomInput& random) {
  static constexpr std::string_view kPieces[] = {
      "\r\n", "\r", "\n", "\n\r", "\r\r\n", std::string_view("\0", 1), "\xFF", "\x1b[2J", "|07@USERNAME@", "\a"};
  std::string file;
  const std::size_t length = random.Below(1200);
  while (file.size() < length) {
    if (random.OneIn(3)) {
      file += random.Pick(kPieces);
    } else if (random.OneIn(40)) {
      file += std::string(200 + random.Below(400), 'L');  // a line past any buffer and short text
    } else {
      file += static_cast<char>(random.Byte() == 26 && !random.OneIn(8) ? 'z' : random.Byte());
    }
  }
  return file;
}

TEST_F(RandomInputTest, DisplayFilesOfAnyBytesAreShownWholePagedOrNot) {
  Remote(true);
  const std::string prompt = "\x1b[sMore [Y/n] >\x1b[u";
  for (uint32_t seed : testkit::kRandomSeeds) {
    RandomInput random(seed);
    for (int i = 0; i < 10; ++i) {
      const std::string file = RandomScreenFile(random);
      pc.dir.Write("SCREEN", file);
      line.sent.clear();
      DisplayFile("C:\\SCREEN", false);
      ASSERT_EQ(line.sent, AsSent(file)) << "seed " << seed << " file " << i;

      SetRecordU16(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "screenLines"),
                   static_cast<uint16_t>(random.Below(6)));
      line.sent.clear();
      line.incoming.assign(file.size() + 1, 'y');
      DisplayFile("C:\\SCREEN", true);
      std::string shown = line.sent;
      for (std::size_t p; (p = shown.find(prompt)) != std::string::npos;) shown.erase(p, prompt.size());
      EXPECT_EQ(shown, AsSent(file, true)) << "seed " << seed << " file " << i << " paged";
    }
  }
}

// The host's text directory names the time-out screen: a name of any bytes finds no file.
TEST_F(RandomInputTest, DisplayFileNamesOfAnyBytesShowNothing) {
  Remote(true);
  for (uint32_t seed : testkit::kRandomSeeds) {
    RandomInput random(seed);
    for (int i = 0; i < 50; ++i) {
      std::string name = random.Bytes(random.Below(120));
      if (random.OneIn(2)) name = "C:\\" + name;
      line.sent.clear();
      DisplayFile(name + "TIMEOUT", random.OneIn(2));
      EXPECT_EQ(line.sent, "") << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace qv
