#include "data/statement.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "common/text.h"
#include "data/connection.h"
#include "data/conversions.h"
#include "platform/console.h"

namespace tenvo {

namespace {

// Run-wide state of the layer: which statements are declared on the current connection, and the
// transaction the adapter opened before the first write after a connect or a commit.
struct LayerState {
  std::unordered_map<std::string, long> declared;    // statement id -> connection generation
  std::unordered_map<std::string, bool> reads_only;  // statement id -> whether it only reads
  std::unordered_map<std::string, std::string> ahead_sql;       // statement id -> upper-case text, sent ahead
  std::unordered_map<std::string, std::string> written_tables;  // statement id -> table it writes, or empty
  long cursor_sequence = 0;                          // numbers the cursors of batched queries
  long transaction_generation = -1;                  // generation whose transaction is open
  long aborted_generation = -1;                      // generation whose open transaction the server rolled back
  // Writes held in one transaction (a dry run). A savepoint marks the last commit point, so that a
  // failure where a live run would have had nothing open loses only what the live run would lose.
  bool hold = false;
  bool held_open = false;        // a live run would have an open transaction now
  bool held_dirty = false;       // written since the savepoint
  bool held_standalone = false;  // the write under way would be a transaction of its own
  std::string aborted_text;
  long stored_text_generation = -1;  // generation whose way of keeping text is known
  StoredText stored_text = StoredText::Converted;
  DataCounters counters;
};

// With TENVO_DATA_STATS set, the counters go to standard error when the process ends, so that a
// measurement can see what a run cost the database without a tracing proxy in between.
void print_counters() {
  const DataCounters& counters = data_counters();
  std::fprintf(stderr, "tenvo-data: executes=%ld commits=%ld prepares=%ld round_trips=%ld\n",
               counters.executes, counters.commits, counters.prepares, pg::Connection::total_round_trips());
}

long& confirmed_cancels() {
  static long count = 0;
  return count;
}

LayerState& layer() {
  static LayerState state;
  // Registered once the state exists, so the report runs before the state is destroyed.
  static const bool reporting = [] {
    const char* stats = std::getenv("TENVO_DATA_STATS");
    const bool wanted = stats != nullptr && *stats != '\0';
    if (wanted) std::atexit(print_counters);
    return wanted;
  }();
  (void)reporting;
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

pg::Connection& connection_or_abort() {
  pg::Connection* connection = current_connection();
  if (connection == nullptr) invalid_handle_error(connection_handle());
  return *connection;
}

// Writes queued per round trip; their answers (two groups' worth at most) must stay well within the
// socket buffers, or the server would stop reading while the program still sends.
constexpr long kQueuedWrites = 100;

int classify(const pg::Error& error);

// Reads the answers of queued writes, so that nothing else overtakes them.
void settle_queued() {
  pg::Connection* connection = current_connection();
  if (connection == nullptr || connection->queued() == 0) return;
  pg::Error error;
  if (!connection->flush(error)) classify(error);
}

// The failures among the answers of writes sent committed that were read so far count now, in the
// order the writes were sent, as they would have counted at each write: a fatal one ends the run.
void count_committed_failures() {
  pg::Connection* connection = current_connection();
  if (connection == nullptr) return;
  for (const pg::Error& error : connection->take_committed_failures()) classify(error);
}

// Waits for the answers of the writes sent committed and counts their failures.
void settle_committed() {
  pg::Connection* connection = current_connection();
  if (connection == nullptr) return;
  connection->read_committed();
  count_committed_failures();
}

// A transaction the server already rolled back cannot take more work: whatever follows would be lost
// without a word, so the run ends as on any fatal error. Queued writes and writes sent committed are
// settled first, as this is the gate of every statement and commit point; only a query whose answer
// was sent ahead passes without waiting for them (refuse_aborted_transaction(false)).
void refuse_aborted_transaction(bool wait_for_committed = true) {
  settle_queued();
  if (wait_for_committed) {
    settle_committed();
  } else {
    count_committed_failures();
  }
  if (layer().aborted_generation == connection_generation()) {
    fatal_database_error(kFatalNoNativeCode,
                         "current transaction is aborted after: " + layer().aborted_text + " SQLState:25P02");
  }
}

// Rows a query read in batches brings over per round trip.
constexpr int kBatchRows = 500;

// A plain query needs no transaction of its own: under read committed every statement sees what was
// committed when it started, inside a transaction block or not. Writes and row locks open the
// transaction that the next commit point ends, so a run sends BEGIN only where it has work to commit.
bool reads_only(const StatementDef& def) {
  auto found = layer().reads_only.find(def.id);
  if (found != layer().reads_only.end()) return found->second;
  const std::string sql = " " + upper_latin(trim(def.sql));
  bool only = def.update_intent == 0 && sql.rfind(" SELECT ", 0) == 0;
  for (const char* lock : {" FOR UPDATE", " FOR NO KEY UPDATE", " FOR SHARE", " FOR KEY SHARE"}) {
    if (sql.find(lock) != std::string::npos) only = false;
  }
  layer().reads_only.emplace(def.id, only);
  return only;
}

bool transaction_open() { return layer().transaction_generation == connection_generation(); }

// The table an insert, update or delete writes, in upper case; empty when the statement is none of them.
const std::string& written_table(const StatementDef& def) {
  auto found = layer().written_tables.find(def.id);
  if (found != layer().written_tables.end()) return found->second;
  const std::string sql = upper_latin(trim(def.sql));
  size_t start = std::string::npos;
  for (const char* verb : {"INSERT INTO ", "UPDATE ", "DELETE FROM "}) {
    if (sql.rfind(verb, 0) == 0) start = sql.find_first_not_of(' ', std::string(verb).size());
  }
  std::string table;
  if (start != std::string::npos) {
    const size_t end = sql.find_first_of(" (", start);
    table = sql.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return layer().written_tables.emplace(def.id, table).first->second;
}

bool name_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether a statement's text (upper case) names the table (upper case) as a whole word.
bool mentions_table(const std::string& text, const std::string& table) {
  for (size_t at = text.find(table); at != std::string::npos; at = text.find(table, at + 1)) {
    const size_t after = at + table.size();
    if ((at == 0 || !name_character(text[at - 1])) &&
        (after == text.size() || !name_character(text[after]))) {
      return true;
    }
  }
  return false;
}

// A write of this program may change what a query sent ahead read: the answers of those that read the
// written table (all of them when it is not plain which table that is) are dropped before it runs.
void forget_answers_ahead_for(const StatementDef& write) {
  pg::Connection* connection = current_connection();
  if (connection == nullptr || connection->ahead() == 0) return;
  const std::string& table = written_table(write);
  if (table.empty()) {
    connection->forget_ahead();
    return;
  }
  connection->forget_ahead([&](const std::string& name) {
    const auto found = layer().ahead_sql.find(name);
    return found == layer().ahead_sql.end() || mentions_table(found->second, table);
  });
}

constexpr char kCommitPoint[] = "tenvo_commit_point";

void run_or_fatal(const std::string& sql) {
  pg::Error error;
  if (!connection_or_abort().run(sql, error)) {
    fatal_database_error(kFatalNoNativeCode, error.message + " SQLState:" + error.state);
  }
}

void ensure_transaction() {
  refuse_aborted_transaction();
  if (layer().hold) {
    layer().held_dirty = true;
    if (!layer().held_standalone) layer().held_open = true;
  }
  if (layer().transaction_generation == connection_generation()) return;
  run_or_fatal(layer().hold ? std::string("BEGIN; SAVEPOINT ") + kCommitPoint : std::string("BEGIN"));
  layer().transaction_generation = connection_generation();
}

// Sorts a failed call into duplicate key, missing object or fatal. The two non-fatal kinds leave the
// server's transaction rolled back; that is remembered so the next statement ends the run.
void note_rollback(const std::string& text) {
  if (layer().transaction_generation != connection_generation()) return;
  if (layer().hold && !layer().held_open) {
    // A live run would have had nothing open here: back to the last commit point, and on.
    run_or_fatal(std::string("ROLLBACK TO SAVEPOINT ") + kCommitPoint);
    return;
  }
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
  // A query read in batches runs as a cursor's query, which the server plans when it is declared.
  if (def.in_batches) return;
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

Statement::Statement(const StatementDef& def, SendAheadOnly) : def_(def), prepared_name_(def.id) {
  values_.assign(def.params.size(), std::nullopt);
}

Statement::~Statement() { close(); }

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
  const bool plain_query = !own_transaction && reads_only(def_);
  if (!plain_query) forget_answers_ahead_for(def_);
  pg::Error error;
  bool ok = false;
  // A query sent ahead was counted when it went; its answer follows those of the writes sent committed
  // before it, which are read, and counted, with it.
  pg::Connection* ahead = plain_query ? current_connection() : nullptr;
  bool taken = false;
  if (ahead != nullptr && ahead->ahead() > 0) {
    refuse_aborted_transaction(false);
    taken = ahead->take_ahead(prepared_name_, values_, ok, rows_, error);
    if (taken) count_committed_failures();
  }
  if (!taken) {
    if (plain_query || own_transaction) {
      refuse_aborted_transaction();
    } else {
      ensure_transaction();
    }
    ++layer().counters.executes;
    ok = connection_or_abort().execute(prepared_name_, values_, rows_, error);
  }
  result_ = ok ? kResultOk : classify(error);
  affected_ = ok ? rows_.affected() : -1;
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
  if (reads_only(def_)) {
    refuse_aborted_transaction();
  } else {
    forget_answers_ahead_for(def_);
    ensure_transaction();
  }
  std::vector<pg::ParamType> types;
  for (const Binding& binding : def_.params) types.push_back(param_type(binding));
  const std::string cursor = std::string(def_.id) + "_" + std::to_string(++layer().cursor_sequence);
  pg::Error error;
  ++layer().counters.executes;
  if (!connection_or_abort().declare_cursor(cursor, numbered_placeholders(def_.sql), types, values_, error)) {
    result_ = classify(error);
    return result_;
  }
  cursor_ = cursor;
  cursor_generation_ = connection_generation();
  cursor_at_end_ = false;
  return fetch_batch();
}

// The next batch of the open cursor; the cursor is closed as soon as a batch shows it has no more rows.
int Statement::fetch_batch() {
  settle_queued();
  pg::Error error;
  row_ = 0;
  has_rows_ = false;
  if (!connection_or_abort().fetch(cursor_, kBatchRows, rows_, error)) {
    result_ = classify(error);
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
  settle_queued();
  pg::Error error;
  if (!connection_or_abort().close_cursor(cursor, error)) classify(error);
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
  if (result_ == kResultMissing && !declared_on_this_connection()) return result_;
  run(false);
  // An insert that stored nothing (it yielded to an existing key) is a duplicate key for the caller,
  // without the rollback a failed insert would cost.
  if (result_ == kResultOk && affected_ == 0 && std::string(def_.sql).rfind("INSERT", 0) == 0) {
    result_ = kResultDuplicate;
  }
  rows_ = pg::Rows();
  return result_;
}

void Statement::send_and_commit() {
  if (transaction_open() || layer().hold || layer().aborted_generation == connection_generation() ||
      (result_ == kResultMissing && !declared_on_this_connection())) {
    execute_and_commit();
    return;
  }
  has_rows_ = false;
  rows_ = pg::Rows();
  // A query changes no table, so no answer sent ahead can miss what it did.
  if (!reads_only(def_)) forget_answers_ahead_for(def_);
  refuse_aborted_transaction(false);
  pg::Connection& connection = connection_or_abort();
  pg::Error error;
  ++layer().counters.executes;
  if (!connection.send_committed(prepared_name_, values_, error)) {
    result_ = classify(error);
    return;
  }
  count_committed_failures();
  result_ = kResultOk;
  affected_ = -1;
  if (connection_handle() >= 0 && is_connected()) ++layer().counters.commits;
}

void confirm_writes() {
  if (connection_handle() < 0 || !is_connected()) return;
  settle_committed();
}

int Statement::execute_and_commit() {
  if (layer().hold && !layer().held_open) {
    layer().held_standalone = true;
    execute();
    layer().held_standalone = false;
    commit();
    return result_;
  }
  if (transaction_open() || layer().hold || (result_ == kResultMissing && !declared_on_this_connection())) {
    execute();
    commit();
    return result_;
  }
  // Nothing pending: the statement alone is what the commit point makes permanent, and the server
  // commits a statement outside a transaction block before it answers.
  has_rows_ = false;
  run(true);
  if (result_ == kResultOk && affected_ == 0 && std::string(def_.sql).rfind("INSERT", 0) == 0) {
    result_ = kResultDuplicate;
  }
  rows_ = pg::Rows();
  if (connection_handle() >= 0 && is_connected()) ++layer().counters.commits;
  return result_;
}

void Statement::queue() {
  has_rows_ = false;
  if (result_ == kResultMissing && !declared_on_this_connection()) return;
  forget_answers_ahead_for(def_);
  if (!transaction_open() || layer().aborted_generation == connection_generation()) ensure_transaction();
  pg::Connection& connection = connection_or_abort();
  pg::Error error;
  ++layer().counters.executes;
  if (!connection.queue(prepared_name_, values_, error)) {
    result_ = classify(error);
    return;
  }
  result_ = kResultOk;
  if (connection.queued_unpushed() >= kQueuedWrites && !connection.push_queued(error)) classify(error);
}

void Statement::send_ahead() {
  pg::Connection* connection = current_connection();
  if (connection == nullptr || def_.in_batches || !reads_only(def_) || !declared_on_this_connection() ||
      transaction_open() || layer().aborted_generation == connection_generation()) {
    return;
  }
  settle_queued();
  if (!connection->send_ahead(prepared_name_, values_)) return;
  ++layer().counters.executes;
  if (layer().ahead_sql.count(def_.id) == 0) layer().ahead_sql.emplace(def_.id, upper_latin(def_.sql));
}

void flush_ahead() {
  pg::Connection* connection = current_connection();
  if (connection != nullptr) connection->push_ahead();
}

void drop_answers_ahead() {
  pg::Connection* connection = current_connection();
  if (connection != nullptr) connection->forget_ahead();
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

void cancel_poll(CancelFlag& flag) {
  if (flag.set) return;
  if (!console().escape_pending()) return;
  flag.set = false;
  flag.set = console().question_box("Cancelar o programa? (S/N)");
  if (flag.set) ++confirmed_cancels();
}

long cancels_confirmed() {
  return confirmed_cancels();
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
  if (layer().hold) {
    // What a live run would commit here stays held; the savepoint moves up to it.
    layer().held_open = false;
    if (!layer().held_dirty) return;
    run_or_fatal(std::string("RELEASE SAVEPOINT ") + kCommitPoint + "; SAVEPOINT " + kCommitPoint);
    layer().held_dirty = false;
    return;
  }
  run_or_fatal("COMMIT");
  layer().transaction_generation = -1;
}

void hold_writes() {
  layer().hold = true;
}

void discard_held_writes() {
  layer().hold = false;
  layer().held_open = false;
  layer().held_dirty = false;
  if (connection_handle() < 0 || !is_connected()) return;
  settle_queued();
  settle_committed();
  if (!transaction_open()) return;
  pg::Error error;
  if (!connection_or_abort().run("ROLLBACK", error)) {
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
