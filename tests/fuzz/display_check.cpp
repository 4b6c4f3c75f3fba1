// A display file looked at as quorvelin check does (the door's reader and emulator with the
// local screen watched), and the same bytes as a text of the menu whose codes it reads.
#include <string>
#include <vector>

#include "door/display_check.h"
#include "support/short_text.h"
#include "testkit/test_door.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::testkit::TestDoor door;
  const std::string input(reinterpret_cast<const char*>(data), size);
  door.pc.dir.Write("TOOLS/KVR_LX10.ANS", input);
  std::vector<qv::BoardFinding> findings;
  std::string bytes;
  qv::CheckDisplayFile("C:\\TOOLS\\KVR_LX10.ANS", qv::DisplayUse::kMenuScreen, findings, bytes);
  qv::CheckTextCodes(qv::MakeShort(input), "C:\\TOOLS\\KVR_LX10.CF2", 1, findings);
  return 0;
}
