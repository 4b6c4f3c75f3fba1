// Another host's drop file (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF) converted into the door's
// records: the first byte picks the format, the rest is the file's text.
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/foreign_drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const qv::ForeignDropFile file{"DROP", static_cast<qv::DropFormat>(data[0] % 3), {}, 0};
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  qv::ForeignCall call;
  std::string error;
  const bool converted = qv::ConvertDropFile(text, file, qv::BoardConfig{}, call, error);
  if (!converted && error.empty()) std::abort();                     // a refusal says why
  if (converted && (call.node < 1 || !error.empty())) std::abort();  // a call has its node
  return 0;
}
