#include "app/program.h"

namespace qv {

int ProgramEntry() { return 0; }

}  // namespace qv
