#include "data/statement.h"

#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "common/text.h"
#include "data/connection.h"
#include "data/conversions.h"
#include "platform/console.h"

namespace tenvo {

namespace {

// Run-wide state of the layer: which statements are declared on the current connection, and the
// transaction the adapter opened before the first statement after a connect or a commit.
struct LayerState {
  std::unordered_map<std::string, long> declared;  // statement id -> connection generation
  long transaction_generation = -1;                // generation whose transaction is open
  long aborted_generation = -1;                    // generation whose open transaction the server rolled back
  std::string aborted_text;
  DataCounters counters;
};

LayerState& layer() {
  static LayerState state;
  return state;
}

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

pg::Connection& connection_or_abort() {
  pg::Connection* connection = current_connection();
  if (connection == nullptr) invalid_handle_error(connection_handle());
  return *connection;
}

// A transaction the server already rolled back cannot take more work: whatever follows would be lost
// without a word, so the run ends as on any fatal error.
void refuse_aborted_transaction() {
  if (layer().aborted_generation == connection_generation()) {
    fatal_database_error(kFatalNoNativeCode,
                         "current transaction is aborted after: " + layer().aborted_text + " SQLState:25P02");
  }
}

void ensure_transaction() {
  refuse_aborted_transaction();
  if (layer().transaction_generation == connection_generation()) return;
  pg::Error error;
  if (!connection_or_abort().run("BEGIN", error)) {
    fatal_database_error(kFatalNoNativeCode, error.message + " SQLState:" + error.state);
  }
  layer().transaction_generation = connection_generation();
}

// Sorts a failed call into duplicate key, missing object or fatal. The two non-fatal kinds leave the
// server's transaction rolled back; that is remembered so the next statement ends the run.
void note_rollback(const std::string& text) {
  if (layer().transaction_generation != connection_generation()) return;
  layer().aborted_generation = connection_generation();
  layer().aborted_text = text;
}

int classify(const pg::Error& error) {
  std::string text = error.message + " SQLState:" + error.state;
  if (error.state == "23505") {
    note_rollback(text);
    return kResultDuplicate;
  }
  if (error.state == "42P01" || error.state == "42704") {
    note_rollback(text);
    console().error_box("Error:" + right_aligned(kFatalNoNativeCode, 5) + ". The text for the message is: \"" +
                        text + "\"");
    return kResultMissing;
  }
  fatal_database_error(kFatalNoNativeCode, text);
}

}  // namespace

Statement::Statement(const StatementDef& def) : def_(def), prepared_name_(def.id) {
  connect_on_first_use();
  pg::Connection& connection = connection_or_abort();
  values_.assign(def.params.size(), std::nullopt);
  auto found = layer().declared.find(def.id);
  if (found != layer().declared.end() && found->second == connection_generation()) return;
  std::vector<pg::ParamType> types;
  for (const Binding& binding : def.params) types.push_back(param_type(binding));
  refuse_aborted_transaction();
  pg::Error error;
  ++layer().counters.prepares;
  if (!connection.prepare(prepared_name_, numbered_placeholders(def.sql), types, error)) {
    result_ = classify(error);
    return;
  }
  layer().declared[def.id] = connection_generation();
}

Statement::~Statement() { close(); }

void Statement::set(int position, long long value) {
  if (position < 1 || position > static_cast<int>(values_.size())) return;
  const Binding& binding = def_.params[position - 1];
  if (binding.type == BindType::Text) {
    values_[position - 1] = text_parameter(std::to_string(value), binding.width);
  } else {
    values_[position - 1] = std::to_string(value);
  }
}

void Statement::set(int position, const std::string& value) {
  if (position < 1 || position > static_cast<int>(values_.size())) return;
  const Binding& binding = def_.params[position - 1];
  values_[position - 1] = binding.type == BindType::Text ? text_parameter(value, binding.width) : value;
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

int Statement::classify_and_handle(bool ok, const pg::Error& error) {
  if (ok) return kResultOk;
  return classify(error);
}

int Statement::fetch_first() {
  has_rows_ = false;
  row_ = 0;
  if (layer().declared.count(def_.id) == 0 || layer().declared[def_.id] != connection_generation()) {
    // The declaration failed (missing object): the fetch fails the same way, without asking the server.
    if (result_ == kResultMissing) return result_;
  }
  ensure_transaction();
  pg::Error error;
  ++layer().counters.executes;
  bool ok = connection_or_abort().execute(prepared_name_, values_, rows_, error);
  result_ = classify_and_handle(ok, error);
  if (result_ != kResultOk) return result_;
  has_rows_ = rows_.count() > 0;
  result_ = has_rows_ ? kResultOk : kResultNoRow;
  return result_;
}

int Statement::fetch_next() {
  if (!has_rows_) return result_ = (result_ == kResultMissing ? kResultMissing : kResultNoRow);
  ++row_;
  if (row_ >= rows_.count()) {
    has_rows_ = false;
    result_ = kResultNoRow;
  }
  return result_;
}

int Statement::execute() {
  has_rows_ = false;
  if (result_ == kResultMissing &&
      (layer().declared.count(def_.id) == 0 || layer().declared[def_.id] != connection_generation())) {
    return result_;
  }
  ensure_transaction();
  pg::Error error;
  ++layer().counters.executes;
  bool ok = connection_or_abort().execute(prepared_name_, values_, rows_, error);
  result_ = classify_and_handle(ok, error);
  affected_ = ok ? rows_.affected() : -1;
  // An insert that stored nothing (it yielded to an existing key) is a duplicate key for the caller,
  // without the rollback a failed insert would cost.
  if (ok && affected_ == 0 && std::string(def_.sql).rfind("INSERT", 0) == 0) result_ = kResultDuplicate;
  rows_ = pg::Rows();
  return result_;
}

void Statement::close() {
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
  int width = 0;
  if (position >= 1 && position <= static_cast<int>(def_.columns.size())) {
    const Binding& binding = def_.columns[position - 1];
    if (binding.type == BindType::Text) width = binding.width;
  }
  const auto& value = cell(position);
  if (width > 0) return text_from_column(value, width);
  return value ? *value : std::string();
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

void cancel_poll(CancelFlag& flag) {
  if (flag.set) return;
  if (!console().escape_pending()) return;
  flag.set = false;
  flag.set = console().question_box("Cancelar o programa? (S/N)");
}

void for_each_row(Statement& statement, CancelFlag& cancel, const std::function<void()>& process) {
  int result = statement.fetch_first();
  while (result == kResultOk) {
    process();
    cancel_poll(cancel);
    if (cancel.set) break;
    result = statement.fetch_next();
    if (cancel.set) break;
  }
  statement.close();
}

bool first_row(Statement& statement, CancelFlag& cancel, const std::function<void()>& process) {
  bool found = statement.fetch_first() == kResultOk;
  if (found) {
    process();
    cancel_poll(cancel);
  }
  statement.close();
  return found;
}

bool row_exists(Statement& statement) {
  bool found = statement.fetch_first() == kResultOk;
  statement.close();
  return found;
}

void commit() {
  if (connection_handle() < 0 || !is_connected()) return;
  refuse_aborted_transaction();
  ++layer().counters.commits;
  if (layer().transaction_generation != connection_generation()) return;
  pg::Error error;
  if (!connection_or_abort().run("COMMIT", error)) {
    fatal_database_error(kFatalNoNativeCode, error.message + " SQLState:" + error.state);
  }
  layer().transaction_generation = -1;
}

void fatal_database_error(int code, const std::string& text) {
  console().error_box("Error:" + right_aligned(code, 5) + ". The text for the message is: \"" + trim_right(text) +
                      "\" Aborting.");
  if (is_connected()) datastore_shutdown();
  std::exit(1);
}

void invalid_handle_error(int handle) {
  console().error_box("Invalid connection handle. (" + right_aligned(handle, 10) + ")" + " Aborting.");
  if (is_connected()) datastore_shutdown();
  std::exit(1);
}

const DataCounters& data_counters() { return layer().counters; }

}  // namespace tenvo
