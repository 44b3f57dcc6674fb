#include "run/run_guard.h"

#include "data/row_loops.h"
#include "data/schema.h"
#include "data/statement.h"
#include "runlog/log_store.h"

namespace tenvo {

namespace {

// A session-level lock: it survives every commit of the run. The 64-bit hash of the prefixed code keeps
// the key apart from the other workstations' and from any other application's advisory locks.
const StatementDef kTryRunLock{"PABP330",
                               "pabp330_run_guard",
                               "SELECT pg_try_advisory_lock(hashtextextended('tenvo-run ' || ?, 0))",
                               StatementKind::Read,
                               {},
                               {text_binding(1)},  // "t" when taken
                               {text_binding(schema::kG01TrnCod)}};

}  // namespace

bool take_run_guard(Database& db, RunSummary& summary, const std::string& date_stamp,
                    const std::string& transaction_code) {
  CancelFlag cancel(db);
  bool taken = false;
  Statement lock(db, kTryRunLock);
  lock.set(1, transaction_code);
  first_row(lock, cancel, [&] { taken = lock.text(1) == "t"; });
  if (taken) return true;
  std::string value = "Execução encerrada: outra execução em andamento na estação " + transaction_code + ".";
  summary.note_early_end(value);
  access_run_log(db, kLogInsert, schema::kRunLogTable, date_stamp + "_D-ERRO_000001", value);
  return false;
}

}  // namespace tenvo
