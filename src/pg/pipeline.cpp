#include "pg/pipeline.h"

#include <libpq-fe.h>

#include <algorithm>

namespace tenvo::pg {

namespace {

QueuedWrite* as_queued(Pending& entry) {
  return std::get_if<QueuedWrite>(&entry);
}
AheadQuery* as_ahead(Pending& entry) {
  return std::get_if<AheadQuery>(&entry);
}
const AheadQuery* as_ahead(const Pending& entry) {
  return std::get_if<AheadQuery>(&entry);
}

// A query sent ahead that has not left yet, or has left and was not answered.
bool ahead_unsent(const Pending& entry) {
  const AheadQuery* query = as_ahead(entry);
  return query != nullptr && !query->answered && query->group == 0;
}

}  // namespace

template <class Kind>
long Pipeline::count() const {
  return std::count_if(pending_.begin(), pending_.end(),
                       [](const Pending& entry) { return std::holds_alternative<Kind>(entry); });
}

bool Pipeline::ahead_awaits_answer() const {
  return std::any_of(pending_.begin(), pending_.end(), [](const Pending& entry) {
    const AheadQuery* query = as_ahead(entry);
    return query != nullptr && !query->answered;
  });
}

long Pipeline::queued() const {
  return count<QueuedWrite>();
}

long Pipeline::queued_unsent() const {
  return std::count_if(pending_.begin(), pending_.end(), [](const Pending& entry) {
    const auto* write = std::get_if<QueuedWrite>(&entry);
    return write != nullptr && write->group == 0;
  });
}

long Pipeline::queued_unsent_rows() const {
  long rows = 0;
  for (const Pending& entry : pending_) {
    const auto* write = std::get_if<QueuedWrite>(&entry);
    if (write != nullptr && write->group == 0) rows += write->rows;
  }
  return rows;
}

size_t Pipeline::ahead() const {
  return static_cast<size_t>(count<AheadQuery>());
}

void Pipeline::leave_when_idle() {
  if (std::none_of(pending_.begin(), pending_.end(),
                   [](const Pending& entry) { return awaits_answer(entry); })) {
    PQexitPipelineMode(link_.handle());
  }
}

void Pipeline::read_due() {
  if (!ahead_awaits_answer() && count<CommittedWrite>() == 0) return;
  link_.count_round_trip();
  while (read_next_due()) {
  }
  leave_when_idle();
}

bool Pipeline::send_queued(const std::string& name, const Values& values, Error& error, long rows) {
  read_due();
  if (!link_.send_pipelined(name, values)) {
    link_.describe(nullptr, error);
    return false;
  }
  pending_.push_back(QueuedWrite{.group = 0, .rows = rows});
  return true;
}

bool Pipeline::read_sent_groups(long up_to, Error& error) {
  bool ok = true;
  // The groups that left are the front of the queue, oldest first: nothing else is sent while writes
  // are queued.
  while (!pending_.empty()) {
    const auto* first = std::get_if<QueuedWrite>(&pending_.front());
    if (first == nullptr || first->group == 0 || first->group > up_to) break;
    const long group = first->group;
    const auto in_group = [group](const Pending& entry) {
      const auto* write = std::get_if<QueuedWrite>(&entry);
      return write != nullptr && write->group == group;
    };
    const long statements = std::count_if(pending_.begin(), pending_.end(), in_group);
    std::erase_if(pending_, in_group);
    link_.count_round_trip();
    Error failure;
    if (!read_group_answers(link_, statements, failure) && ok) {
      error = failure;
      ok = false;
    }
  }
  return ok;
}

bool Pipeline::send_queued_group(Error& error) {
  // Two groups may be on their way: the one sent last stays so while this one leaves.
  bool ok = read_sent_groups(queued_groups_sent_ - 1, error);
  if (queued_unsent() == 0) return ok;
  if (PQpipelineSync(link_.handle()) != 1) {
    if (ok) link_.describe(nullptr, error);
    return false;
  }
  const long group = ++queued_groups_sent_;
  for (Pending& entry : pending_) {
    if (QueuedWrite* write = as_queued(entry); write != nullptr && write->group == 0) write->group = group;
  }
  return ok;
}

bool Pipeline::read_queued(Error& error) {
  read_due();
  if (queued() == 0) return true;
  bool ok = send_queued_group(error);
  Error later;
  if (!read_sent_groups(queued_groups_sent_, ok ? error : later)) ok = false;
  if (PQexitPipelineMode(link_.handle()) != 1 && ok) {
    link_.describe(nullptr, error);
    ok = false;
  }
  return ok;
}

bool Pipeline::send_ahead(const std::string& name, const Values& values, long tag) {
  // Enough for the lookups of the letters ahead; their small answers stay well below the socket buffers,
  // so the server never waits for us to read.
  constexpr size_t kMostAhead = 128;
  if (queued() > 0 || ahead() >= kMostAhead) return false;
  if (!link_.send_pipelined(name, values)) {
    // Nothing went: what was ahead before is read as usual, and this query runs when it is used.
    leave_when_idle();
    return false;
  }
  AheadQuery query;
  query.name = name;
  query.values = values;
  query.tag = tag;
  pending_.push_back(std::move(query));
  return true;
}

void Pipeline::send_ahead_group() {
  // When they cannot leave now, they leave when the answers are read, which also shows the failure.
  if (std::none_of(pending_.begin(), pending_.end(), ahead_unsent) || PQpipelineSync(link_.handle()) != 1) {
    return;
  }
  const long group = ++groups_sent_;
  for (Pending& entry : pending_) {
    if (ahead_unsent(entry)) as_ahead(entry)->group = group;
  }
}

bool Pipeline::send_committed(const std::string& name, const Values& values, Error& error, bool with_next,
                              RowsReader reader) {
  // The server's answers must stay well within the socket buffers, or it would stop reading while the
  // program still sends.
  constexpr long kMostCommitted = 64;
  if (grouped_ == 0) {
    // Queries sent ahead leave first, as a group of their own, so that a failure of one of them and
    // this write never share a transaction; their answers are read when needed.
    send_ahead_group();
    if (count<CommittedWrite>() >= kMostCommitted) read_committed_answers(committed_read_ + 1);
  }
  if (!link_.send_pipelined(name, values) || (!with_next && PQpipelineSync(link_.handle()) != 1)) {
    link_.describe(nullptr, error);
    grouped_ = 0;
    grouped_reader_at_ = -1;
    grouped_reader_ = {};
    // What went before is read as usual; a broken connection shows there too.
    leave_when_idle();
    return false;
  }
  if (reader) {
    grouped_reader_at_ = static_cast<int>(grouped_);
    grouped_reader_ = std::move(reader);
  }
  if (with_next) {
    ++grouped_;
    return true;
  }
  pending_.push_back(
      CommittedWrite{static_cast<int>(1 + grouped_), grouped_reader_at_, std::move(grouped_reader_)});
  grouped_ = 0;
  grouped_reader_at_ = -1;
  grouped_reader_ = {};
  ++committed_sent_;
  return true;
}

void Pipeline::read_committed() {
  if (count<CommittedWrite>() == 0) return;
  link_.count_round_trip();
  read_committed_answers();
}

void Pipeline::read_committed_through(long ticket) {
  if (committed_read_ >= ticket || count<CommittedWrite>() == 0) return;
  link_.count_round_trip();
  read_committed_answers(ticket);
}

bool Pipeline::read_arrived_committed_through(long ticket, bool counted) {
  PGconn* conn = link_.handle();
  if (committed_read_ >= ticket || count<CommittedWrite>() == 0) return true;
  if (counted) link_.count_round_trip();
  if (PQconsumeInput(conn) == 0) {
    // A broken connection: the reading that waits finds it at once and counts the failure.
    read_committed_answers(ticket);
    return true;
  }
  while (committed_read_ < ticket && count<CommittedWrite>() > 0) {
    const auto due = first_due();
    // Queries that have not left yet are not read here: reading them would send them and wait.
    if (due == pending_.end() || ahead_unsent(*due) || PQisBusy(conn)) break;
    read_next_due();
  }
  leave_when_idle();
  return committed_read_ >= ticket || count<CommittedWrite>() == 0;
}

void Pipeline::read_committed_answers(long up_to) {
  // Queries sent ahead before a write are answered before it: their answers are read on the way, and
  // held.
  while (count<CommittedWrite>() > 0 && committed_read_ < up_to && read_next_due()) {
  }
  leave_when_idle();
}

std::deque<Pending>::iterator Pipeline::first_due() {
  return std::find_if(pending_.begin(), pending_.end(), [](const Pending& entry) {
    return !std::holds_alternative<QueuedWrite>(entry) && awaits_answer(entry);
  });
}

bool Pipeline::read_next_due() {
  const auto due = first_due();
  if (due == pending_.end()) return false;
  if (std::holds_alternative<CommittedWrite>(*due)) {
    read_committed_write();
  } else {
    read_ahead_group(as_ahead(*due)->group);
  }
  return true;
}

void Pipeline::fail_every_due() {
  Error broken;
  link_.describe(nullptr, broken);
  if (count<CommittedWrite>() > 0) committed_failures_.push_back(broken);
  std::erase_if(pending_, [](const Pending& entry) { return std::holds_alternative<CommittedWrite>(entry); });
  committed_read_ = committed_sent_;
  for (Pending& entry : pending_) {
    AheadQuery* query = as_ahead(entry);
    if (query == nullptr || query->answered) continue;
    query->answered = true;
    query->ran = true;
    query->ok = false;
    query->error = broken;
  }
}

void Pipeline::read_committed_write() {
  const auto write = first_due();
  std::optional<Error> failure;
  // A broken connection answers early: that is one failure, and nothing more can come.
  const bool read = read_write_answers(link_, std::get<CommittedWrite>(*write), failure);
  if (failure) committed_failures_.push_back(std::move(*failure));
  if (!read) {
    fail_every_due();
    return;
  }
  pending_.erase(write);
  ++committed_read_;
}

void Pipeline::read_ahead_group(long group) {
  if (group == 0) {
    // The group has not left yet: it leaves now, and is read at once.
    send_ahead_group();
    const auto first = std::find_if(pending_.begin(), pending_.end(), [](const Pending& entry) {
      const AheadQuery* query = as_ahead(entry);
      return query != nullptr && !query->answered;
    });
    group = first == pending_.end() ? 0 : as_ahead(*first)->group;
    if (group == 0) {
      fail_every_due();
      return;
    }
  }
  // One answer per query in the order sent; after a failure the rest of the group answers "aborted"
  // (not run); the group's sync closes the lot.
  for (Pending& entry : pending_) {
    AheadQuery* query = as_ahead(entry);
    if (query == nullptr || query->answered || query->group != group) continue;
    if (!read_query_answer(link_, *query)) {
      fail_every_due();
      return;
    }
  }
  read_through_sync(link_);
}

std::vector<Error> Pipeline::take_committed_failures() {
  std::vector<Error> failures;
  failures.swap(committed_failures_);
  return failures;
}

bool Pipeline::take_ahead(const std::string& name, const Values& values, bool& ok, Rows& rows, Error& error) {
  const auto find = [&] {
    return std::find_if(pending_.begin(), pending_.end(), [&](const Pending& entry) {
      const AheadQuery* query = as_ahead(entry);
      return query != nullptr && query->name == name && query->values == values;
    });
  };
  auto found = find();
  if (found == pending_.end()) return false;
  if (!as_ahead(*found)->answered) {
    // What was sent before it is read on the way; reading drops the answered writes from the queue, so
    // the query is looked up again after each step.
    link_.count_round_trip();
    while (found != pending_.end() && !as_ahead(*found)->answered && read_next_due()) found = find();
    leave_when_idle();
    if (found == pending_.end()) return false;
  }
  AheadQuery& query = *as_ahead(*found);
  const bool ran = query.ran;
  if (ran) {
    ok = query.ok;
    rows = std::move(query.rows);
    error = std::move(query.error);
  }
  pending_.erase(found);
  return ran;
}

void Pipeline::drop_ahead() {
  // Answers still due are read so that what follows them stays in step; writes sent committed before
  // them are read on the way, later ones wait for their own reading.
  if (ahead_awaits_answer()) read_due();
  std::erase_if(pending_, [](const Pending& entry) { return std::holds_alternative<AheadQuery>(entry); });
}

void Pipeline::drop_ahead_if(const std::function<bool(const std::string& name)>& which) {
  const auto dropped = [&](const Pending& entry) {
    const AheadQuery* query = as_ahead(entry);
    return query != nullptr && which(query->name);
  };
  // Only a query that is dropped needs its answer read first; the others wait for theirs.
  if (std::none_of(pending_.begin(), pending_.end(), dropped)) return;
  if (ahead_awaits_answer()) read_due();
  std::erase_if(pending_, dropped);
}

void Pipeline::drop_ahead_tagged_below(long tag) {
  const auto dropped = [&](const Pending& entry) {
    const AheadQuery* query = as_ahead(entry);
    return query != nullptr && query->tag < tag;
  };
  const auto due = [&] {
    return std::find_if(pending_.begin(), pending_.end(),
                        [&](const Pending& entry) { return dropped(entry) && awaits_answer(entry); });
  };
  if (due() != pending_.end()) {
    link_.count_round_trip();
    while (due() != pending_.end() && read_next_due()) {
    }
    leave_when_idle();
  }
  std::erase_if(pending_, dropped);
}

}  // namespace tenvo::pg
