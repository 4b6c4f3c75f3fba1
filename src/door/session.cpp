#include "door/session.h"

namespace qv {

DoorSession doorSession;

}  // namespace qv
