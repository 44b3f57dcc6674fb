#include "data/statement.h"

#include <exception>

#include "data/conversions.h"
#include "data/database.h"
#include "data/server_form.h"

namespace tenvo {

namespace {

// Rows a query read in batches brings over per round trip.
constexpr int kBatchRows = 500;

// Rows written by the writes queued per round trip; their answers (three groups' worth at most: two on
// their way and the one being built) must stay well within the socket buffers, or the server would
// stop reading while the program still sends.
constexpr long kQueuedRows = 100;

}  // namespace

ArrivedRows::ArrivedRows(const StatementDef& def, pg::Rows rows) : CurrentRow(def) {
  rows_ = std::move(rows);
  has_rows_ = rows_.count() > 0;
}

void ArrivedRows::next() {
  if (has_rows_ && ++row_ >= rows_.count()) has_rows_ = false;
}

Statement::Statement(Database& db, const StatementDef& def)
    : CurrentRow(def), db_(db), prepared_name_(def.id) {
  db_.store().connect_on_first_use();
  pg::Connection& connection = db_.store().connection_or_abort();
  values_.assign(def.params.size(), std::nullopt);
  // A query read in batches runs as a cursor's query, which the server plans when it is declared.
  if (def.in_batches) return;
  if (db_.declared(def.id)) return;
  db_.transactions().refuse_aborted();
  pg::Error error;
  ++db_.store().counters().prepares;
  if (!connection.prepare(prepared_name_, numbered_placeholders(def.sql), param_types(def), error)) {
    result_ = db_.transactions().classify(error);
    return;
  }
  db_.note_declared(def.id);
}

Statement::Statement(Database& db, const StatementDef& def, SendAheadOnly)
    : CurrentRow(def), db_(db), prepared_name_(def.id) {
  values_.assign(def.params.size(), std::nullopt);
}

Statement::~Statement() noexcept(false) {
  if (std::uncaught_exceptions() > 0) {
    // A fatal error closed the connection before it travelled up; any other leaves the server alone.
    cursor_.clear();
    return;
  }
  close();
}

void Statement::set(int position, long long value) {
  if (position < 1 || position > static_cast<int>(values_.size())) return;
  const Binding& binding = def_.params[position - 1];
  if (binding.type == BindType::Text) {
    values_[position - 1] = text_parameter(std::to_string(value), binding.width, db_.stored_text());
  } else {
    values_[position - 1] = std::to_string(value);
  }
}

void Statement::set(int position, const std::string& value) {
  if (position < 1 || position > static_cast<int>(values_.size())) return;
  const Binding& binding = def_.params[position - 1];
  values_[position - 1] =
      binding.type == BindType::Text ? text_parameter(value, binding.width, db_.stored_text()) : value;
}

void Statement::set(int position, const std::vector<std::string>& values) {
  if (position < 1 || position > static_cast<int>(values_.size())) return;
  values_[position - 1] = text_list_parameter(values, def_.params[position - 1].width, db_.stored_text());
}

void Statement::set(int position, const Date& value) {
  if (position < 1 || position > static_cast<int>(values_.size())) return;
  const Binding& binding = def_.params[position - 1];
  values_[position - 1] = binding.type == BindType::DateTime ? datetime_parameter_text(at_midnight(value))
                                                             : date_parameter_text(value);
}

void Statement::set(int position, const DateTime& value) {
  if (position < 1 || position > static_cast<int>(values_.size())) return;
  const Binding& binding = def_.params[position - 1];
  values_[position - 1] =
      binding.type == BindType::Date ? date_parameter_text(value.date) : datetime_parameter_text(value);
}

bool Statement::declared_on_this_connection() const {
  return db_.declared(def_.id);
}

// Executes the prepared statement. A write joins the open transaction or opens one, unless it is to be
// its own transaction; a plain query runs in whatever is open.
int Statement::run(bool own_transaction) {
  const bool plain_query = !own_transaction && def_.kind == StatementKind::Read;
  if (!plain_query) db_.ahead().drop_for(def_);
  pg::Error error;
  bool ok = false;
  // A query sent ahead was counted when it went; its answer follows those of the writes sent committed
  // before it, which are read, and counted, with it.
  pg::Connection* ahead = plain_query ? db_.store().connection() : nullptr;
  bool taken = false;
  if (ahead != nullptr && ahead->pipeline().ahead() > 0) {
    db_.transactions().refuse_aborted(false);
    taken = ahead->pipeline().take_ahead(prepared_name_, values_, ok, rows_, error);
    if (taken) db_.transactions().count_committed_failures();
  }
  if (!taken) {
    if (plain_query || own_transaction) {
      db_.transactions().refuse_aborted();
    } else {
      db_.transactions().ensure_open();
    }
    ++db_.store().counters().executes;
    ok = db_.store().connection_or_abort().execute(prepared_name_, values_, rows_, error);
  }
  result_ = ok ? kResultOk : db_.transactions().classify(error);
  affected_ = ok ? rows_.affected() : -1;
  return result_;
}

// An insert that stored nothing (it yielded to an existing key) is a duplicate key for the caller,
// without the rollback a failed insert would cost.
int Statement::yielded_insert_is_duplicate() {
  if (result_ == kResultOk && affected_ == 0 && def_.kind == StatementKind::Insert)
    result_ = kResultDuplicate;
  return result_;
}

int Statement::fetch_first() {
  has_rows_ = false;
  row_ = 0;
  close_cursor();
  if (!def_.in_batches && !declared_on_this_connection()) {
    // The declaration failed (missing object): the fetch fails the same way, without asking the server.
    if (result_ == kResultMissing) return result_;
  }
  if (def_.in_batches) return open_cursor();
  if (run(false) != kResultOk) return result_;
  has_rows_ = rows_.count() > 0;
  result_ = has_rows_ ? kResultOk : kResultNoRow;
  return result_;
}

// Declares the cursor of a query read in batches and reads its first batch.
int Statement::open_cursor() {
  if (def_.kind == StatementKind::Read) {
    db_.transactions().refuse_aborted();
  } else {
    db_.ahead().drop_for(def_);
    db_.transactions().ensure_open();
  }
  const std::string cursor = std::string(def_.id) + "_" + std::to_string(db_.next_cursor_number());
  pg::Error error;
  ++db_.store().counters().executes;
  if (!db_.store().connection_or_abort().declare_cursor(cursor, numbered_placeholders(def_.sql),
                                                        param_types(def_), values_, error)) {
    result_ = db_.transactions().classify(error);
    return result_;
  }
  cursor_ = cursor;
  cursor_generation_ = db_.store().generation();
  cursor_at_end_ = false;
  return fetch_batch();
}

// The next batch of the open cursor; the cursor is closed as soon as a batch shows it has no more rows.
int Statement::fetch_batch() {
  db_.transactions().settle_queued();
  pg::Error error;
  row_ = 0;
  has_rows_ = false;
  if (!db_.store().connection_or_abort().fetch(cursor_, kBatchRows, rows_, error)) {
    result_ = db_.transactions().classify(error);
    return result_;
  }
  if (rows_.count() < static_cast<size_t>(kBatchRows)) {
    cursor_at_end_ = true;
    close_cursor();
  }
  has_rows_ = rows_.count() > 0;
  result_ = has_rows_ ? kResultOk : kResultNoRow;
  return result_;
}

void Statement::close_cursor() {
  if (cursor_.empty()) return;
  const std::string cursor = cursor_;
  cursor_.clear();
  // A cursor of an earlier connection went with it.
  if (cursor_generation_ != db_.store().generation() || db_.store().handle() < 0) return;
  db_.transactions().settle_queued();
  pg::Error error;
  if (!db_.store().connection_or_abort().close_cursor(cursor, error)) db_.transactions().classify(error);
}

int Statement::fetch_next() {
  if (!has_rows_) return result_ = (result_ == kResultMissing ? kResultMissing : kResultNoRow);
  ++row_;
  if (row_ < rows_.count()) return result_;
  if (!cursor_.empty() && !cursor_at_end_) return fetch_batch();
  has_rows_ = false;
  result_ = kResultNoRow;
  return result_;
}

int Statement::execute() {
  has_rows_ = false;
  if (missing_object()) return result_;
  run(false);
  yielded_insert_is_duplicate();
  // A write whose declaration binds columns answers with rows (RETURNING): they stay to be read.
  if (def_.columns.empty()) {
    rows_ = pg::Rows();
  } else {
    row_ = 0;
    has_rows_ = result_ == kResultOk && rows_.count() > 0;
  }
  return result_;
}

void Statement::send_and_commit() {
  send_and_commit(false);
}

bool Statement::joins_open_work() const {
  return db_.transactions().open() || db_.holds_writes() || db_.transactions().aborted() || missing_object();
}

void Statement::send_and_commit_with(Statement& next, ArrivedRowsReader reader) {
  pg::RowsReader rows_reader;
  if (reader) {
    rows_reader = [&def = next.def_, reader](pg::Rows& rows) {
      ArrivedRows arrived(def, std::move(rows));
      reader(arrived);
    };
  }
  if (sends_held_as_committed() && !next.missing_object()) {
    send_held_with(next, std::move(rows_reader));
    return;
  }
  if (joins_open_work() || next.missing_object()) {
    // Into the work that is open (or held): the two are committed together there.
    execute();
    next.execute_and_commit();
    if (rows_reader && next.result_ == kResultOk && next.has_rows_) {
      next.has_rows_ = false;
      rows_reader(next.rows_);
    }
    return;
  }
  send_and_commit(true);
  next.send_and_commit(false, std::move(rows_reader));
}

bool Statement::sends_held_as_committed() const {
  const Transactions& transactions = db_.transactions();
  return transactions.held_outside_work() && !transactions.aborted() && !missing_object() &&
         db_.store().handle() >= 0 && db_.store().is_connected();
}

void Statement::send_held_with(Statement& next, pg::RowsReader reader) {
  // Nothing a dry run writes is committed, so its held writes need not be answered before the run goes
  // on: they travel as a live run's would, and a failure among them counts when the answers are read.
  has_rows_ = next.has_rows_ = false;
  rows_ = next.rows_ = pg::Rows();
  affected_ = next.affected_ = -1;
  if (def_.kind != StatementKind::Read) db_.ahead().drop_for(def_);
  db_.ahead().drop_for(next.def_);
  if (!db_.transactions().ready_held_sending()) {
    execute();
    next.execute_and_commit();
    return;
  }
  pg::Pipeline& pipeline = db_.store().connection_or_abort().pipeline();
  pg::Error error;
  db_.store().counters().executes += 2;
  if (!pipeline.send_committed(prepared_name_, values_, error, true) ||
      !pipeline.send_committed(next.prepared_name_, next.values_, error, true, std::move(reader)) ||
      !db_.transactions().send_held_commit(error)) {
    result_ = next.result_ = db_.transactions().classify(error);
    return;
  }
  result_ = next.result_ = kResultOk;
  ++db_.store().counters().commits;
}

void Statement::send_and_commit(bool with_next, pg::RowsReader reader) {
  if (joins_open_work()) {
    execute_and_commit();
    return;
  }
  has_rows_ = false;
  rows_ = pg::Rows();
  // A query changes no table, so no answer sent ahead can miss what it did.
  if (def_.kind != StatementKind::Read) db_.ahead().drop_for(def_);
  db_.transactions().refuse_aborted(false);
  pg::Connection& connection = db_.store().connection_or_abort();
  pg::Error error;
  ++db_.store().counters().executes;
  if (!connection.pipeline().send_committed(prepared_name_, values_, error, with_next, std::move(reader))) {
    result_ = db_.transactions().classify(error);
    return;
  }
  result_ = kResultOk;
  affected_ = -1;
  if (with_next) return;
  db_.transactions().count_committed_failures();
  if (db_.store().handle() >= 0 && db_.store().is_connected()) ++db_.store().counters().commits;
}

int Statement::execute_and_commit() {
  if (db_.transactions().held_outside_work()) {
    db_.transactions().set_held_standalone(true);
    execute();
    db_.transactions().set_held_standalone(false);
    db_.commit();
    return result_;
  }
  if (db_.transactions().open() || db_.holds_writes() || missing_object()) {
    execute();
    db_.commit();
    return result_;
  }
  // Nothing pending: the statement alone is what the commit point makes permanent, and the server
  // commits a statement outside a transaction block before it answers.
  has_rows_ = false;
  run(true);
  yielded_insert_is_duplicate();
  rows_ = pg::Rows();
  if (db_.store().handle() >= 0 && db_.store().is_connected()) ++db_.store().counters().commits;
  return result_;
}

void Statement::queue(long rows) {
  has_rows_ = false;
  if (missing_object()) return;
  db_.ahead().drop_for(def_);
  if (!db_.transactions().open() || db_.transactions().aborted()) db_.transactions().ensure_open();
  pg::Connection& connection = db_.store().connection_or_abort();
  pg::Error error;
  ++db_.store().counters().executes;
  if (!connection.pipeline().send_queued(prepared_name_, values_, error, rows)) {
    result_ = db_.transactions().classify(error);
    return;
  }
  result_ = kResultOk;
  if (connection.pipeline().queued_unsent_rows() >= kQueuedRows &&
      !connection.pipeline().send_queued_group(error))
    db_.transactions().classify(error);
}

void Statement::close() {
  close_cursor();
  rows_ = pg::Rows();
  has_rows_ = false;
}

void Statement::send_ahead() {
  pg::Connection* connection = db_.store().connection();
  // A dry run's held writes count as open work only where a live run would have work open, so that
  // its lookups go ahead as a live run's do.
  const bool work_open = db_.transactions().open() && !db_.transactions().held_outside_work();
  if (connection == nullptr || def_.in_batches || def_.kind != StatementKind::Read ||
      !declared_on_this_connection() || work_open || db_.transactions().aborted()) {
    return;
  }
  db_.transactions().settle_queued();
  if (db_.ahead().send(def_, prepared_name_, values_)) ++db_.store().counters().executes;
}

}  // namespace tenvo
