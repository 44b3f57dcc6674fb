// What the statement layer has cost the database so far, for measurement.
#pragma once

namespace tenvo {

// Statements executed (a query sent ahead counts when it goes), commit points made, statements
// prepared.
struct DataCounters {
  long executes = 0;
  long commits = 0;
  long prepares = 0;
};

}  // namespace tenvo
