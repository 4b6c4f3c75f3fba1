// The open attempts of the files shared with the host: 21 for the host's record files, 101 for
// "BBS.DAT" and the display files, each time the last one still counting.
#include <functional>

#include "door/display_files.h"
#include "door/host_files.h"
#include "door/session.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

using testkit::DoorTest;

// The test machine's DOS, with one file that another program holds for the first opens: each
// of them is refused with a sharing violation.
class BusyFile : public Dos {
 public:
  BusyFile(Dos& dos, std::string_view name, int refusals) : dos_(dos), name_(name), refusals_(refusals) {}
  int opens = 0;  // opens of the busy file

  uint16_t Open(std::string_view name, uint8_t mode, DosHandle& handle) override {
    if (name.ends_with(name_) && ++opens <= refusals_) return kDosSharingViolation;
    return dos_.Open(name, mode, handle);
  }
  uint16_t Create(std::string_view name, uint8_t attribute, DosHandle& handle) override {
    return dos_.Create(name, attribute, handle);
  }
  uint16_t Close(DosHandle handle) override { return dos_.Close(handle); }
  uint16_t Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) override {
    return dos_.Read(handle, buffer, count, done);
  }
  uint16_t Write(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) override {
    return dos_.Write(handle, buffer, count, done);
  }
  uint16_t Seek(DosHandle handle, uint8_t origin, int32_t offset, uint32_t& position) override {
    return dos_.Seek(handle, origin, offset, position);
  }
  uint16_t GetAttributes(std::string_view name, uint8_t& attributes) override {
    return dos_.GetAttributes(name, attributes);
  }
  DosDate GetDate() override { return dos_.GetDate(); }
  DosTime GetTime() override { return dos_.GetTime(); }
  std::vector<std::string> Environment() override { return dos_.Environment(); }
  std::vector<std::string> Parameters() override { return dos_.Parameters(); }
  std::string ProgramPath() override { return dos_.ProgramPath(); }

 private:
  Dos& dos_;
  std::string_view name_;
  int refusals_;
};

class OpenAttemptsTest : public DoorTest {
 protected:
  OpenAttemptsTest() {
    doorSession.homeDirectory = "C:\\";
    pc.dir.Write("VRXDOOR.DA0", std::string(DropFileRecord::kSize, '\x01'));
    pc.dir.Write("VRXMAIN.CF0", std::string(HostConfigRecord::kSize, '\0'));
    pc.dir.Write("BBS.DAT", std::string(BbsStatsRecord::kSize, '\x02'));
    pc.dir.Write("TOOLS/BULL01", "bulletin");
  }
  // Runs what with the named file refused refusals times; returns whether it got the file,
  // and in opens how often it tried.
  bool With(const char* name, int refusals, const std::function<bool()>& what, int& opens) {
    BusyFile busy(pc.dos, name, refusals);
    const Platform previous = CurrentPlatform();
    Platform platform = previous;
    platform.dos = &busy;
    InstallPlatform(platform);
    const bool got = what();
    InstallPlatform(previous);
    opens = busy.opens;
    return got;
  }
};

TEST_F(OpenAttemptsTest, TheLastAttemptStillCounts) {
  const DropFileRecord written;  // zero bytes, unlike the file's
  struct Case {
    const char* what;
    const char* file;
    int attempts;
    std::function<bool()> run;
  } cases[] = {
      {"the drop file", "VRXDOOR.DA0", 21,
       [] {
         doorSession.dropFileRead = false;
         ReadDropFile();
         return doorSession.dropFileRead;
       }},
      {"the host configuration", "VRXMAIN.CF0", 21,
       [] {
         doorSession.hostConfigRead = false;
         ReadHostConfig();
         return doorSession.hostConfigRead;
       }},
      {"the drop file written back", "VRXDOOR.DA0", 21,
       [&] { return WriteBackHostFile(DropFileName(), written.bytes); }},
      {"BBS.DAT", "BBS.DAT", 101,
       [] {
         BbsStatsRecord stats;
         return ReadBbsStats(stats) && stats.totalCalls() == 0x02020202;
       }},
      {"a display file", "BULL01", 101,
       [this] {
         Remote(true);  // reading the drop file made the session local
         line.sent.clear();
         DisplayFile("C:\\TOOLS\\BULL01", false);
         return line.sent == "bulletin\r\n";
       }},
  };
  for (const Case& c : cases) {
    int opens = 0;
    EXPECT_TRUE(With(c.file, c.attempts - 1, c.run, opens)) << c.what << ": refused all but the last attempt";
    EXPECT_EQ(opens, c.attempts) << c.what;
    EXPECT_FALSE(With(c.file, c.attempts, c.run, opens)) << c.what << ": refused every attempt";
    EXPECT_EQ(opens, c.attempts) << c.what << ": no attempt more";
  }
  EXPECT_EQ(pc.dir.Read("VRXDOOR.DA0"), std::string(DropFileRecord::kSize, '\0')) << "written at the 21st attempt";
}

}  // namespace
}  // namespace qv
