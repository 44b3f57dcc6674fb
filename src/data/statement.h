// The statement layer: the one way every query and update runs. A statement is declared (prepared)
// once per connection under its identifier and found again on later calls; its parameters and columns
// are bound by position with fixed types and widths. Errors are classified here into the result codes
// of data/result_codes.h; anything else ends the program through fatal_database_error.
//
// Typical use inside a procedure:
//   static const StatementDef kSetting{"PGSP019", "pgsp019_setting", "SELECT ... WHERE CfgCod = ?", 0,
//                                      {text_binding(10), text_binding(90)}, {text_binding(10)}};
//   CancelFlag cancel;
//   Statement st(kSetting);
//   st.set(1, key);
//   first_row(st, cancel, [&] { value = st.text(2); });
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/date.h"
#include "data/result_codes.h"
#include "platform/pg.h"

namespace tenvo {

// How a column or a parameter is bound.
enum class BindType { SmallInt, Integer, Float, Text, Date, DateTime };

struct Binding {
  BindType type;
  int width;  // characters of a fixed text; decimal digits of a number (0 when not given)
};

inline Binding small_int_binding(int digits = 0) { return {BindType::SmallInt, digits}; }
inline Binding integer_binding(int digits = 0) { return {BindType::Integer, digits}; }
inline Binding float_binding() { return {BindType::Float, 0}; }
inline Binding text_binding(int width) { return {BindType::Text, width}; }
inline Binding date_binding() { return {BindType::Date, 0}; }
inline Binding datetime_binding() { return {BindType::DateTime, 0}; }

// Everything that describes one statement of one procedure. Defined once, usually as a static const.
struct StatementDef {
  const char* procedure;  // owning procedure, upper case ("PABP330")
  const char* id;         // identifier, unique in the program
  const char* sql;        // PostgreSQL text with "?" for each parameter
  int update_intent;      // 0 a query; 1 changes or locks rows
  std::vector<Binding> columns;
  std::vector<Binding> params;
  // A query whose rows grow with the library (work records, loans, old log entries, borrowers): it is
  // read through a cursor in batches, so the client holds one batch at a time whatever the size.
  bool in_batches = false;
};

// Native code shown for errors the client reports without a number of its own.
inline constexpr int kFatalNoNativeCode = -10000;

// Marks a Statement that only sends its query ahead of a later use (Statement::send_ahead).
struct SendAheadOnly {};
inline constexpr SendAheadOnly kSendAheadOnly{};

// One use of a statement inside a procedure call. Construction connects on first use and finds or
// declares the statement; destruction marks it closable (it stays declared for the next call).
class Statement {
 public:
  explicit Statement(const StatementDef& def);
  // A statement that neither connects nor declares: it can only send its query ahead.
  Statement(const StatementDef& def, SendAheadOnly);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameter values by position (1-based), set before every fetch or execute.
  void set(int position, long long value);
  void set(int position, const std::string& value);
  void set(int position, const char* value) { set(position, std::string(value)); }
  void set(int position, const Date& value);
  void set(int position, const DateTime& value);

  // Runs the query with the current values and positions on its first row: 0 or 101.
  int fetch_first();
  // Advances one row: 0 or 101.
  int fetch_next();
  // Runs an insert, update or delete: 0, 1 for a duplicate key, or 105.
  int execute();
  // Runs an insert, update or delete and then makes the commit point, as execute() followed by commit().
  // When no work is pending on the connection the statement is its own transaction, which the server
  // commits before answering: one round trip instead of three (BEGIN, statement, COMMIT).
  int execute_and_commit();
  // Runs an insert, update or delete (or a query whose rows nobody reads, such as one taking a lock)
  // whose outcome the caller does not read as a transaction of its own,
  // like execute_and_commit() with no work pending, without waiting for the answer: the server commits
  // it before it reads anything sent after it. The answer is read before the next statement that needs
  // one, at the next commit point or at confirm_writes(); a failure then counts as it would have here,
  // and a fatal one ends the program. With work pending it is execute_and_commit().
  void send_and_commit();
  // Sends an insert, update or delete whose outcome the caller does not read, without waiting for the
  // answer: queued writes travel in groups, and every other statement or commit point first reads the
  // answers of those before it. A failure among them ends the program as any fatal database error.
  void queue();
  // Sends this query with the current values ahead of its use, without waiting for its rows, so that
  // the lookups a procedure is about to make share one round trip: the next fetch_first of the same
  // statement with the same values takes its answer (its error included) instead of asking again, at
  // the same point and with the same outcome. Nothing is sent, and that fetch asks as usual, unless the
  // query is plain, already declared on this connection and no transaction is open. A write of this
  // program drops the answers not taken of the queries that read its table, so none of them can miss a
  // change the program made; the caller drops the rest when it no longer needs them.
  void send_ahead();
  // Marks the statement closable; its rows are released.
  void close();
  // Result of the last fetch or execute.
  int result() const { return result_; }
  // Rows changed by the last execute (-1 when unknown).
  long affected() const { return affected_; }

  // Column values of the current row by position (1-based), as bound: texts blank-filled to their
  // width, numbers 0 and dates empty for NULL or when there is no current row.
  std::string text(int position) const;
  long long integer(int position) const;
  double number(int position) const;
  Date date(int position) const;
  DateTime datetime(int position) const;
  bool is_null(int position) const;
  // Rows after the current one that the client already holds (of a query read in batches: up to the end
  // of its batch), and a text column of one of them (1 is the next row), read as text() would read it.
  size_t held_rows_after() const;
  std::string held_text(size_t after, int position) const;

 private:
  const std::optional<std::string>& cell(int position) const;
  std::string column_text(const std::optional<std::string>& value, int position) const;
  bool declared_on_this_connection() const;
  int run(bool own_transaction);
  int open_cursor();
  int fetch_batch();
  void close_cursor();

  const StatementDef& def_;
  std::string prepared_name_;
  std::vector<std::optional<std::string>> values_;
  pg::Rows rows_;
  size_t row_ = 0;
  bool has_rows_ = false;
  int result_ = kResultNoRow;
  long affected_ = -1;
  std::string cursor_;  // the open cursor of a query read in batches; empty when none is open
  bool cursor_at_end_ = false;
  long cursor_generation_ = -1;
};

// The cancel flag of one procedure call: false at the start of every call, set by a Yes.
struct CancelFlag {
  bool set = false;
};

// After every row: a pending Escape asks "Cancelar o programa? (S/N)"; Yes sets the flag.
void cancel_poll(CancelFlag& flag);

// Yes answers to the cancel prompt so far in this process, so a caller can tell whether a procedure it
// called was cancelled.
long cancels_confirmed();

// All rows: process, poll, and leave when the flag is set.
void for_each_row(Statement& statement, CancelFlag& cancel, const std::function<void()>& process);
// First row only (lookups by key): the row, if any, is processed and polled once. True when there was one.
bool first_row(Statement& statement, CancelFlag& cancel, const std::function<void()>& process);
// Existence check before an insert: true when the query returns a row.
bool row_exists(Statement& statement);

// The queries sent ahead leave now, so that the server answers them while the program does other work
// (otherwise they leave with the next round trip).
void flush_ahead();
// Drops the answers of queries sent ahead that were not taken.
void drop_answers_ahead();

// Waits until every write sent with send_and_commit() is answered, so that what the program does next
// (a mail leaving, the end of the run) follows their commit; a failure among them counts now.
void confirm_writes();

// Commit point: commits the connection's work if a connection exists and the program is connected.
// While writes are held it commits nothing.
void commit();

// Holds every write of the process in one transaction that is never committed (a dry run): from the
// first write on the connection's work stays open, commit points and the writes that commit themselves
// commit nothing, and discard_held_writes() rolls all of it back. REQUIRES: called before any statement.
void hold_writes();
// Rolls back every write held so far, once the answers of those still on their way are read, and stops
// holding; the connection stays open.
void discard_held_writes();

// Ends the program on a fatal database error: the error box, the connection closed without commit,
// exit status 1. Nothing is written to the run log.
[[noreturn]] void fatal_database_error(int code, const std::string& text);
// Ends the program with the invalid-handle box.
[[noreturn]] void invalid_handle_error(int handle);

// Counters for measurement: statements executed, commit points made, statements prepared.
struct DataCounters {
  long executes = 0;
  long commits = 0;
  long prepares = 0;
};
const DataCounters& data_counters();

}  // namespace tenvo
