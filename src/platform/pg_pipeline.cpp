// The queue of answers a connection awaits in libpq's pipeline mode: queued writes that travel in
// groups, writes sent as transactions of their own, and queries sent ahead of their use. Every entry is
// tagged with what its answer is for, and answers are read in the order the statements were sent.
#include <libpq-fe.h>

#include <algorithm>

#include "platform/pg.h"
#include "platform/pg_wire.h"

namespace tenvo::pg {

using namespace wire;

long Connection::count(Awaited awaited) const {
  return std::count_if(pending_.begin(), pending_.end(),
                       [&](const Pending& entry) { return entry.awaited == awaited; });
}

bool Connection::awaits_answer(Awaited awaited) const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const Pending& entry) { return entry.awaited == awaited && !entry.answered; });
}

long Connection::queued() const {
  return count(Awaited::QueuedWrite);
}

long Connection::queued_unpushed() const {
  return std::count_if(pending_.begin(), pending_.end(), [](const Pending& entry) {
    return entry.awaited == Awaited::QueuedWrite && !entry.left;
  });
}

size_t Connection::ahead() const {
  return static_cast<size_t>(count(Awaited::AheadQuery));
}

void Connection::leave_pipeline_when_idle() {
  if (std::none_of(pending_.begin(), pending_.end(), [](const Pending& entry) { return !entry.answered; })) {
    PQexitPipelineMode(as_conn(conn_));
  }
}

bool Connection::queue(const std::string& name, const std::vector<std::optional<std::string>>& values,
                       Error& error) {
  read_ahead();
  PGconn* conn = as_conn(conn_);
  if (!send_pipelined(conn, name, values)) {
    describe(conn, nullptr, error);
    return false;
  }
  pending_.push_back(Pending(Awaited::QueuedWrite));
  return true;
}

bool Connection::read_queued(long statements, Error& error) {
  PGconn* conn = as_conn(conn_);
  count_round_trip(round_trips_);
  bool ok = true;
  // Each statement answers with its result (or "aborted" after a failure before it) and a null; the
  // sync closes the lot. A broken connection answers null early, which ends the reading.
  for (long k = 0; k < statements; ++k) {
    PGresult* result = next_result(conn);
    if (result == nullptr) {
      if (ok) describe(conn, nullptr, error);
      return false;
    }
    do {
      const ExecStatusType status = PQresultStatus(result);
      if (ok && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        describe(conn, result, error);
        ok = false;
      }
      PQclear(result);
    } while ((result = next_result(conn)) != nullptr);
  }
  for (PGresult* result = next_result(conn); result != nullptr; result = next_result(conn)) {
    const bool sync = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
    PQclear(result);
    if (sync) break;
  }
  return ok;
}

bool Connection::read_pushed(Error& error) {
  // The group that left is the front of the queue: nothing else is sent while writes are queued.
  const long statements = std::count_if(pending_.begin(), pending_.end(), [](const Pending& entry) {
    return entry.awaited == Awaited::QueuedWrite && entry.left;
  });
  if (statements == 0) return true;
  std::erase_if(pending_,
                [](const Pending& entry) { return entry.awaited == Awaited::QueuedWrite && entry.left; });
  return read_queued(statements, error);
}

bool Connection::push_queued(Error& error) {
  PGconn* conn = as_conn(conn_);
  bool ok = read_pushed(error);
  if (queued() == 0) return ok;
  if (PQpipelineSync(conn) != 1) {
    if (ok) describe(conn, nullptr, error);
    return false;
  }
  for (Pending& entry : pending_) {
    if (entry.awaited == Awaited::QueuedWrite) entry.left = true;
  }
  return ok;
}

bool Connection::flush(Error& error) {
  read_ahead();
  if (queued() == 0) return true;
  PGconn* conn = as_conn(conn_);
  bool ok = push_queued(error);
  Error later;
  if (!read_pushed(ok ? error : later)) ok = false;
  if (PQexitPipelineMode(conn) != 1 && ok) {
    describe(conn, nullptr, error);
    ok = false;
  }
  return ok;
}

bool Connection::send_ahead(const std::string& name, const std::vector<std::optional<std::string>>& values,
                            long tag) {
  // Enough for the lookups of the letters ahead; their small answers stay well below the socket buffers,
  // so the server never waits for us to read.
  constexpr size_t kMostAhead = 128;
  if (queued() > 0 || ahead() >= kMostAhead) return false;
  PGconn* conn = as_conn(conn_);
  if (!send_pipelined(conn, name, values)) {
    // Nothing went: what was ahead before is read as usual, and this query runs when it is used.
    leave_pipeline_when_idle();
    return false;
  }
  Pending query(Awaited::AheadQuery);
  query.name = name;
  query.values = values;
  query.tag = tag;
  pending_.push_back(std::move(query));
  return true;
}

void Connection::push_ahead() {
  const bool due = std::any_of(pending_.begin(), pending_.end(), [](const Pending& entry) {
    return entry.awaited == Awaited::AheadQuery && !entry.answered && !entry.left;
  });
  // When they cannot leave now, they leave when the answers are read, which also shows the failure.
  if (!due || PQpipelineSync(as_conn(conn_)) != 1) return;
  const long group = ++groups_sent_;
  for (Pending& entry : pending_) {
    if (entry.awaited == Awaited::AheadQuery && !entry.answered && !entry.left) {
      entry.left = true;
      entry.group = group;
    }
  }
}

bool Connection::send_committed(const std::string& name,
                                const std::vector<std::optional<std::string>>& values, Error& error,
                                bool with_next) {
  // The server's answers must stay well within the socket buffers, or it would stop reading while the
  // program still sends.
  constexpr long kMostCommitted = 64;
  if (grouped_ == 0) {
    // Queries sent ahead leave first, as a group of their own, so that a failure of one of them and
    // this write never share a transaction; their answers are read when needed.
    push_ahead();
    if (count(Awaited::CommittedWrite) >= kMostCommitted) read_committed_answers(committed_read_ + 1);
  }
  PGconn* conn = as_conn(conn_);
  if (!send_pipelined(conn, name, values) || (!with_next && PQpipelineSync(conn) != 1)) {
    describe(conn, nullptr, error);
    grouped_ = 0;
    // What went before is read as usual; a broken connection shows there too.
    leave_pipeline_when_idle();
    return false;
  }
  if (with_next) {
    ++grouped_;
    return true;
  }
  Pending write(Awaited::CommittedWrite);
  write.statements = 1 + grouped_;
  grouped_ = 0;
  ++committed_sent_;
  write.left = true;
  pending_.push_back(std::move(write));
  return true;
}

void Connection::read_committed() {
  if (count(Awaited::CommittedWrite) == 0) return;
  count_round_trip(round_trips_);
  read_committed_answers();
}

void Connection::read_committed_through(long mark) {
  if (committed_read_ >= mark || count(Awaited::CommittedWrite) == 0) return;
  count_round_trip(round_trips_);
  read_committed_answers(mark);
}

int Connection::socket() const {
  return PQsocket(as_conn(conn_));
}

bool Connection::committed_through_without_waiting(long mark, bool counted) {
  PGconn* conn = as_conn(conn_);
  if (committed_read_ >= mark || count(Awaited::CommittedWrite) == 0) return true;
  if (counted) count_round_trip(round_trips_);
  if (PQconsumeInput(conn) == 0) {
    // A broken connection: the reading that waits finds it at once and counts the failure.
    read_committed_answers(mark);
    return true;
  }
  while (committed_read_ < mark && count(Awaited::CommittedWrite) > 0) {
    const auto due = first_due();
    // Queries that have not left yet are not read here: reading them would send them and wait.
    if (due == pending_.end() || (due->awaited == Awaited::AheadQuery && due->group == 0) || PQisBusy(conn)) {
      break;
    }
    read_next_due();
  }
  leave_pipeline_when_idle();
  return committed_read_ >= mark || count(Awaited::CommittedWrite) == 0;
}

void Connection::read_committed_answers(long up_to) {
  // Queries sent ahead before a write are answered before it: their answers are read on the way, and
  // held.
  while (count(Awaited::CommittedWrite) > 0 && committed_read_ < up_to && read_next_due()) {
  }
  leave_pipeline_when_idle();
}

std::deque<Connection::Pending>::iterator Connection::first_due() {
  return std::find_if(pending_.begin(), pending_.end(), [](const Pending& entry) {
    return entry.awaited != Awaited::QueuedWrite && !entry.answered;
  });
}

bool Connection::read_next_due() {
  const auto due = first_due();
  if (due == pending_.end()) return false;
  if (due->awaited == Awaited::CommittedWrite) {
    read_committed_write();
  } else {
    read_ahead_group(due->group);
  }
  return true;
}

void Connection::fail_every_due() {
  Error broken;
  describe(as_conn(conn_), nullptr, broken);
  if (count(Awaited::CommittedWrite) > 0) committed_failures_.push_back(broken);
  std::erase_if(pending_, [](const Pending& entry) { return entry.awaited == Awaited::CommittedWrite; });
  committed_read_ = committed_sent_;
  for (Pending& query : pending_) {
    if (query.awaited != Awaited::AheadQuery || query.answered) continue;
    query.answered = true;
    query.ran = true;
    query.ok = false;
    query.error = broken;
  }
}

void Connection::read_committed_write() {
  PGconn* conn = as_conn(conn_);
  const auto write = first_due();
  const int statements = write->statements;
  // Each statement answers with its result and a null, then the write's sync. After a failure the rest
  // of the transaction answers "aborted": only the failure counts. A broken connection answers null
  // early: that is one failure, and nothing more can come.
  bool failed = false;
  for (int k = 0; k < statements; ++k) {
    PGresult* result = next_result(conn);
    if (result == nullptr) {
      fail_every_due();
      return;
    }
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_PIPELINE_ABORTED &&
        !failed) {
      Error failure;
      describe(conn, result, failure);
      committed_failures_.push_back(failure);
      failed = true;
    }
    PQclear(result);
    while ((result = next_result(conn)) != nullptr) PQclear(result);
  }
  PGresult* result = next_result(conn);
  if (result != nullptr) PQclear(result);  // the write's sync
  pending_.erase(write);
  ++committed_read_;
}

void Connection::read_ahead_group(long group) {
  PGconn* conn = as_conn(conn_);
  if (group == 0) {
    // The group has not left yet: it leaves now, and is read at once.
    push_ahead();
    const auto first = std::find_if(pending_.begin(), pending_.end(), [](const Pending& entry) {
      return entry.awaited == Awaited::AheadQuery && !entry.answered;
    });
    group = first == pending_.end() ? 0 : first->group;
    if (group == 0) {
      fail_every_due();
      return;
    }
  }
  // One answer per query in the order sent, each followed by a null; after a failure the rest of the
  // group answers "aborted" (not run); the group's sync closes the lot.
  for (Pending& query : pending_) {
    if (query.awaited != Awaited::AheadQuery || query.answered || query.group != group) continue;
    PGresult* result = next_result(conn);
    if (result == nullptr) {
      fail_every_due();
      return;
    }
    query.answered = true;
    if (PQresultStatus(result) == PGRES_PIPELINE_ABORTED) {
      PQclear(result);
    } else {
      query.ran = true;
      query.ok = take_result(conn, result, query.rows, query.error);
    }
    for (PGresult* rest = next_result(conn); rest != nullptr; rest = next_result(conn)) PQclear(rest);
  }
  for (PGresult* result = next_result(conn); result != nullptr; result = next_result(conn)) {
    const bool sync = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
    PQclear(result);
    if (sync) break;
  }
}

std::vector<Error> Connection::take_committed_failures() {
  std::vector<Error> failures;
  failures.swap(committed_failures_);
  return failures;
}

void Connection::read_ahead() {
  if (!awaits_answer(Awaited::AheadQuery) && count(Awaited::CommittedWrite) == 0) return;
  count_round_trip(round_trips_);
  while (read_next_due()) {
  }
  leave_pipeline_when_idle();
}

bool Connection::take_ahead(const std::string& name, const std::vector<std::optional<std::string>>& values,
                            bool& ok, Rows& rows, Error& error) {
  const auto find = [&] {
    return std::find_if(pending_.begin(), pending_.end(), [&](const Pending& entry) {
      return entry.awaited == Awaited::AheadQuery && entry.name == name && entry.values == values;
    });
  };
  auto query = find();
  if (query == pending_.end()) return false;
  if (!query->answered) {
    // What was sent before it is read on the way; reading drops the answered writes from the queue, so
    // the query is looked up again after each step.
    count_round_trip(round_trips_);
    while (query != pending_.end() && !query->answered && read_next_due()) query = find();
    leave_pipeline_when_idle();
    if (query == pending_.end()) return false;
  }
  const bool ran = query->ran;
  if (ran) {
    ok = query->ok;
    rows = std::move(query->rows);
    error = std::move(query->error);
  }
  pending_.erase(query);
  return ran;
}

void Connection::forget_ahead() {
  // Answers still due are read so that what follows them stays in step; writes sent committed before
  // them are read on the way, later ones wait for their own reading.
  if (awaits_answer(Awaited::AheadQuery)) read_ahead();
  std::erase_if(pending_, [](const Pending& entry) { return entry.awaited == Awaited::AheadQuery; });
}

void Connection::forget_ahead(const std::function<bool(const std::string& name)>& which) {
  const auto dropped = [&](const Pending& entry) {
    return entry.awaited == Awaited::AheadQuery && which(entry.name);
  };
  // Only a query that is dropped needs its answer read first; the others wait for theirs.
  if (std::none_of(pending_.begin(), pending_.end(), dropped)) return;
  if (awaits_answer(Awaited::AheadQuery)) read_ahead();
  std::erase_if(pending_, dropped);
}

void Connection::forget_ahead_tagged_below(long tag) {
  const auto dropped = [&](const Pending& entry) {
    return entry.awaited == Awaited::AheadQuery && entry.tag < tag;
  };
  const auto due = [&] {
    return std::find_if(pending_.begin(), pending_.end(),
                        [&](const Pending& entry) { return dropped(entry) && !entry.answered; });
  };
  if (due() != pending_.end()) {
    count_round_trip(round_trips_);
    while (due() != pending_.end() && read_next_due()) {
    }
    leave_pipeline_when_idle();
  }
  std::erase_if(pending_, dropped);
}

}  // namespace tenvo::pg
