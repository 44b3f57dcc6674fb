// Result codes that the statement layer hands back to a procedure. Every other database condition is
// fatal and never returns.
#pragma once

namespace tenvo {

constexpr int kResultOk = 0;          // done; for a fetch, a row is available
constexpr int kResultDuplicate = 1;   // duplicate key: the row was not inserted
constexpr int kResultNoRow = 101;     // the query has no (more) rows
constexpr int kResultLocked = 103;    // locked; PostgreSQL waits instead, so this is never produced
constexpr int kResultMissing = 105;   // the statement names a table, relation or index the database lacks

}  // namespace tenvo
