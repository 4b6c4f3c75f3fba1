// A display file through the output engine (its macros included) to the caller and onto the
// local screen through the emulator, for an ANSI caller and a plain one.
#include <string>

#include "door/display_files.h"
#include "door/session.h"
#include "testkit/test_door.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::testkit::TestDoor door;
  door.Remote();
  qv::doorSession.ansi = size > 0 && (data[0] & 1) != 0;
  door.pc.dir.Write("TOOLS/BULL01", std::string(reinterpret_cast<const char*>(data), size));
  door.Run([] { qv::DisplayFile("C:\\TOOLS\\BULL01", false); });
  return 0;
}
