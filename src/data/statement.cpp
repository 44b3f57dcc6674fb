#include "data/statement.h"

#include <cmath>
#include <cstdlib>
#include <exception>

#include "data/connection.h"
#include "data/conversions.h"
#include "data/layer.h"

namespace tenvo {

namespace {

// "?" placeholders become $1, $2 ... outside quoted literals and identifiers.
std::string numbered_placeholders(const char* sql) {
  std::string out;
  int number = 0;
  char quote = 0;
  for (const char* p = sql; *p != '\0'; ++p) {
    char c = *p;
    if (quote != 0) {
      if (c == quote) quote = 0;
      out.push_back(c);
    } else if (c == '\'' || c == '"') {
      quote = c;
      out.push_back(c);
    } else if (c == '?') {
      out += "$" + std::to_string(++number);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

pg::ParamType param_type(const Binding& binding) {
  switch (binding.type) {
    case BindType::SmallInt: return pg::ParamType::SmallInt;
    case BindType::Integer: return pg::ParamType::Integer;
    case BindType::Float: return pg::ParamType::Integer;
    case BindType::Text: return pg::ParamType::FixedText;
    case BindType::Date: return pg::ParamType::Date;
    case BindType::DateTime: return pg::ParamType::Timestamp;
  }
  return pg::ParamType::FixedText;
}

std::vector<pg::ParamType> param_types(const StatementDef& def) {
  std::vector<pg::ParamType> types;
  for (const Binding& binding : def.params) types.push_back(param_type(binding));
  return types;
}

// How the current connection's database keeps text, asked once per connection.
StoredText stored_text() {
  const pg::Connection* connection = current_connection();
  if (connection == nullptr) return StoredText::Converted;
  if (layer().stored_text_generation != connection_generation()) {
    layer().stored_text = stored_text_of(connection->server_encoding());
    layer().stored_text_generation = connection_generation();
  }
  return layer().stored_text;
}

// Rows a query read in batches brings over per round trip.
constexpr int kBatchRows = 500;

// Writes queued per round trip; their answers (two groups' worth at most) must stay well within the
// socket buffers, or the server would stop reading while the program still sends.
constexpr long kQueuedWrites = 100;

}  // namespace

Statement::Statement(const StatementDef& def, Console& boxes)
    : def_(def), boxes_(&boxes), prepared_name_(def.id) {
  connect_on_first_use();
  pg::Connection& connection = connection_or_abort();
  values_.assign(def.params.size(), std::nullopt);
  // A query read in batches runs as a cursor's query, which the server plans when it is declared.
  if (def.in_batches) return;
  auto found = layer().declared.find(def.id);
  if (found != layer().declared.end() && found->second == connection_generation()) return;
  refuse_aborted_transaction(*boxes_);
  pg::Error error;
  ++layer().counters.prepares;
  if (!connection.prepare(prepared_name_, numbered_placeholders(def.sql), param_types(def), error)) {
    result_ = classify(error, *boxes_);
    return;
  }
  layer().declared[def.id] = connection_generation();
}

Statement::Statement(const StatementDef& def, SendAheadOnly)
    : def_(def), boxes_(&console()), prepared_name_(def.id) {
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
    values_[position - 1] = text_parameter(std::to_string(value), binding.width, stored_text());
  } else {
    values_[position - 1] = std::to_string(value);
  }
}

void Statement::set(int position, const std::string& value) {
  if (position < 1 || position > static_cast<int>(values_.size())) return;
  const Binding& binding = def_.params[position - 1];
  values_[position - 1] =
      binding.type == BindType::Text ? text_parameter(value, binding.width, stored_text()) : value;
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
  values_[position - 1] = binding.type == BindType::Date ? date_parameter_text(value.date)
                                                         : datetime_parameter_text(value);
}

bool Statement::declared_on_this_connection() const {
  auto found = layer().declared.find(def_.id);
  return found != layer().declared.end() && found->second == connection_generation();
}

// Executes the prepared statement. A write joins the open transaction or opens one, unless it is to be
// its own transaction; a plain query runs in whatever is open.
int Statement::run(bool own_transaction) {
  const bool plain_query = !own_transaction && def_.kind == StatementKind::Read;
  if (!plain_query) forget_answers_ahead_for(def_);
  pg::Error error;
  bool ok = false;
  // A query sent ahead was counted when it went; its answer follows those of the writes sent committed
  // before it, which are read, and counted, with it.
  pg::Connection* ahead = plain_query ? current_connection() : nullptr;
  bool taken = false;
  if (ahead != nullptr && ahead->ahead() > 0) {
    refuse_aborted_transaction(*boxes_, false);
    taken = ahead->take_ahead(prepared_name_, values_, ok, rows_, error);
    if (taken) count_committed_failures(*boxes_);
  }
  if (!taken) {
    if (plain_query || own_transaction) {
      refuse_aborted_transaction(*boxes_);
    } else {
      ensure_transaction(*boxes_);
    }
    ++layer().counters.executes;
    ok = connection_or_abort().execute(prepared_name_, values_, rows_, error);
  }
  result_ = ok ? kResultOk : classify(error, *boxes_);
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
    refuse_aborted_transaction(*boxes_);
  } else {
    forget_answers_ahead_for(def_);
    ensure_transaction(*boxes_);
  }
  const std::string cursor = std::string(def_.id) + "_" + std::to_string(++layer().cursor_sequence);
  pg::Error error;
  ++layer().counters.executes;
  if (!connection_or_abort().declare_cursor(cursor, numbered_placeholders(def_.sql), param_types(def_),
                                            values_, error)) {
    result_ = classify(error, *boxes_);
    return result_;
  }
  cursor_ = cursor;
  cursor_generation_ = connection_generation();
  cursor_at_end_ = false;
  return fetch_batch();
}

// The next batch of the open cursor; the cursor is closed as soon as a batch shows it has no more rows.
int Statement::fetch_batch() {
  settle_queued(*boxes_);
  pg::Error error;
  row_ = 0;
  has_rows_ = false;
  if (!connection_or_abort().fetch(cursor_, kBatchRows, rows_, error)) {
    result_ = classify(error, *boxes_);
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
  if (cursor_generation_ != connection_generation() || connection_handle() < 0) return;
  settle_queued(*boxes_);
  pg::Error error;
  if (!connection_or_abort().close_cursor(cursor, error)) classify(error, *boxes_);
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
  rows_ = pg::Rows();
  return result_;
}

void Statement::send_and_commit() {
  send_and_commit(false);
}

bool Statement::joins_open_work() const {
  return transaction_open() || layer().hold || layer().aborted_generation == connection_generation() ||
         missing_object();
}

void Statement::send_and_commit_with(Statement& next) {
  if (joins_open_work() || next.missing_object()) {
    // Into the work that is open (or held): the two are committed together there.
    execute();
    next.execute_and_commit();
    return;
  }
  send_and_commit(true);
  next.send_and_commit(false);
}

void Statement::send_and_commit(bool with_next) {
  if (joins_open_work()) {
    execute_and_commit();
    return;
  }
  has_rows_ = false;
  rows_ = pg::Rows();
  // A query changes no table, so no answer sent ahead can miss what it did.
  if (def_.kind != StatementKind::Read) forget_answers_ahead_for(def_);
  refuse_aborted_transaction(*boxes_, false);
  pg::Connection& connection = connection_or_abort();
  pg::Error error;
  ++layer().counters.executes;
  if (!connection.send_committed(prepared_name_, values_, error, with_next)) {
    result_ = classify(error, *boxes_);
    return;
  }
  result_ = kResultOk;
  affected_ = -1;
  if (with_next) return;
  count_committed_failures(*boxes_);
  if (connection_handle() >= 0 && is_connected()) ++layer().counters.commits;
}

int Statement::execute_and_commit() {
  if (layer().hold && !layer().held_open) {
    layer().held_standalone = true;
    execute();
    layer().held_standalone = false;
    commit(*boxes_);
    return result_;
  }
  if (transaction_open() || layer().hold || missing_object()) {
    execute();
    commit(*boxes_);
    return result_;
  }
  // Nothing pending: the statement alone is what the commit point makes permanent, and the server
  // commits a statement outside a transaction block before it answers.
  has_rows_ = false;
  run(true);
  yielded_insert_is_duplicate();
  rows_ = pg::Rows();
  if (connection_handle() >= 0 && is_connected()) ++layer().counters.commits;
  return result_;
}

void Statement::queue() {
  has_rows_ = false;
  if (missing_object()) return;
  forget_answers_ahead_for(def_);
  if (!transaction_open() || layer().aborted_generation == connection_generation())
    ensure_transaction(*boxes_);
  pg::Connection& connection = connection_or_abort();
  pg::Error error;
  ++layer().counters.executes;
  if (!connection.queue(prepared_name_, values_, error)) {
    result_ = classify(error, *boxes_);
    return;
  }
  result_ = kResultOk;
  if (connection.queued_unpushed() >= kQueuedWrites && !connection.push_queued(error))
    classify(error, *boxes_);
}

void Statement::close() {
  close_cursor();
  rows_ = pg::Rows();
  has_rows_ = false;
}

const std::optional<std::string>& Statement::cell(int position) const {
  static const std::optional<std::string> kNull;
  if (!has_rows_ || position < 1) return kNull;
  return rows_.value(row_, static_cast<size_t>(position - 1));
}

bool Statement::is_null(int position) const { return !cell(position).has_value(); }

std::string Statement::text(int position) const {
  return column_text(cell(position), position);
}

std::string Statement::column_text(const std::optional<std::string>& value, int position) const {
  int width = 0;
  if (position >= 1 && position <= static_cast<int>(def_.columns.size())) {
    const Binding& binding = def_.columns[position - 1];
    if (binding.type == BindType::Text) width = binding.width;
  }
  if (width > 0) return text_from_column(value, width);
  return value ? *value : std::string();
}

size_t Statement::held_rows_after() const {
  return has_rows_ ? rows_.count() - row_ - 1 : 0;
}

std::string Statement::held_text(size_t after, int position) const {
  static const std::optional<std::string> kNull;
  if (after == 0 || after > held_rows_after() || position < 1) return column_text(kNull, position);
  return column_text(rows_.value(row_ + after, static_cast<size_t>(position - 1)), position);
}

long long Statement::integer(int position) const {
  const auto& value = cell(position);
  if (!value) return 0;
  return std::llround(std::strtod(value->c_str(), nullptr));
}

double Statement::number(int position) const {
  const auto& value = cell(position);
  if (!value) return 0.0;
  return std::strtod(value->c_str(), nullptr);
}

Date Statement::date(int position) const {
  if (position >= 1 && position <= static_cast<int>(def_.columns.size()) &&
      def_.columns[position - 1].type == BindType::DateTime) {
    return datetime_from_column(cell(position)).date;
  }
  return date_from_column(cell(position));
}

DateTime Statement::datetime(int position) const {
  if (position >= 1 && position <= static_cast<int>(def_.columns.size()) &&
      def_.columns[position - 1].type == BindType::Date) {
    return at_midnight(date_from_column(cell(position)));
  }
  return datetime_from_column(cell(position));
}

}  // namespace tenvo
