// The menu's definition files (KVR_LX10.CF1 and .CF2) and its screen, read and drawn, then the
// markers moved by a few keys of the caller.
#include "app/menu.h"
#include "door/session.h"
#include "fuzz/fuzz_input.h"
#include "testkit/test_door.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> files = qv::fuzz::Parts(data, size, 4);
  qv::testkit::TestDoor door;
  door.Remote();
  door.pc.dir.Write("TOOLS/KVR_LX10.CF1", files[0]);
  door.pc.dir.Write("TOOLS/KVR_LX10.CF2", files[1]);
  door.pc.dir.Write("TOOLS/KVR_LX10.ASC", files[2]);
  door.line.Send(files[3].substr(0, 64) + "\x1b");  // the keys, then Esc leaves the menu
  qv::menuConfig = qv::MenuConfig{};
  door.Run([] { qv::RunMenu(); });
  return 0;
}
