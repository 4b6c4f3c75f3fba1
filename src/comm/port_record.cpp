/*
 * Starts the port state with status 0 and 37 null entries.
 */
#include "comm/port_record.h"

namespace qv {

uint16_t portStatus = kPortOk;
std::array<PortRecord*, kPortRegistryLast + 1> portRegistry{};

}  // namespace qv
