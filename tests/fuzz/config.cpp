// The host configuration file (INI) and its settings, as the door reads them at start.
#include <cstdlib>
#include <string>

#include "platform/host/board/config.h"
#include "testkit/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qv::testkit::TempDir dir;
  static const std::string variable = "QUORVELIN_CONFIG=" + (dir / "quorvelin.ini");
  dir.Write("quorvelin.ini", std::string(reinterpret_cast<const char*>(data), size));
  const char* environment[] = {variable.c_str(), nullptr};
  qv::host::Config config;
  std::string error;
  if (!qv::host::LoadConfig(environment, config, error) && error.empty()) std::abort();  // a refusal says why
  return 0;
}
