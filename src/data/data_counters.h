// What the statement layer has cost the database so far, for measurement.
#pragma once

namespace tenvo {

// Statements executed (a query sent ahead counts when it goes), commit points made, statements
// prepared, and the letters the program says it handed to mail, so that the rest reads per letter.
struct DataCounters {
  long executes = 0;
  long commits = 0;
  long prepares = 0;
  long letters = 0;
};

}  // namespace tenvo
