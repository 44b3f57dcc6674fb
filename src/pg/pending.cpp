#include "pg/pending.h"

#include <libpq-fe.h>

namespace tenvo::pg {

bool awaits_answer(const Pending& entry) {
  const auto* query = std::get_if<AheadQuery>(&entry);
  return query == nullptr || !query->answered;
}

bool read_group_answers(Link& link, long statements, Error& error) {
  bool ok = true;
  // Each statement answers with its result (or "aborted" after a failure before it) and a null; the
  // sync closes the lot. A broken connection answers null early, which ends the reading.
  for (long k = 0; k < statements; ++k) {
    PGresult* result = link.next_result();
    if (result == nullptr) {
      if (ok) link.describe(nullptr, error);
      return false;
    }
    do {
      const ExecStatusType status = PQresultStatus(result);
      if (ok && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        link.describe(result, error);
        ok = false;
      }
      PQclear(result);
    } while ((result = link.next_result()) != nullptr);
  }
  read_through_sync(link);
  return ok;
}

bool read_write_answers(Link& link, CommittedWrite& write, std::optional<Error>& failure) {
  // Each statement answers with its result and a null, then the write's sync. After a failure the rest
  // of the transaction answers "aborted": only the failure counts.
  for (int k = 0; k < write.statements; ++k) {
    PGresult* result = link.next_result();
    if (result == nullptr) return false;
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_PIPELINE_ABORTED &&
        !failure) {
      failure.emplace();
      link.describe(result, *failure);
    }
    if (k == write.reader_at && status == PGRES_TUPLES_OK && !failure && write.reader) {
      Rows rows;
      Error unused;
      if (link.take_result(result, rows, unused)) write.reader(rows);
    } else {
      PQclear(result);
    }
    while ((result = link.next_result()) != nullptr) PQclear(result);
  }
  PGresult* result = link.next_result();
  if (result != nullptr) PQclear(result);  // the write's sync
  return true;
}

bool read_query_answer(Link& link, AheadQuery& query) {
  PGresult* result = link.next_result();
  if (result == nullptr) return false;
  query.answered = true;
  if (PQresultStatus(result) == PGRES_PIPELINE_ABORTED) {
    PQclear(result);
  } else {
    query.ran = true;
    query.ok = link.take_result(result, query.rows, query.error);
  }
  for (PGresult* rest = link.next_result(); rest != nullptr; rest = link.next_result()) PQclear(rest);
  return true;
}

void read_through_sync(Link& link) {
  for (PGresult* result = link.next_result(); result != nullptr; result = link.next_result()) {
    const bool sync = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
    PQclear(result);
    if (sync) break;
  }
}

}  // namespace tenvo::pg
