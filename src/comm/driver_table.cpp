/*
 * Value-initialising the table nulls every slot, so only ReportError is callable at first.
 */
#include "comm/driver_table.h"

#include "comm/port_layer.h"

namespace qv {

DriverTable driverTable = [] {
  DriverTable table{};
  table.ReportError = ReportPortError;
  return table;
}();

}  // namespace qv
