// What a statement is, declared once beside the procedure that runs it: its kind, the tables it reads
// or writes, its text with "?" placeholders, and how its result columns and parameters are bound. The
// statement layer decides everything it does with a statement (transaction, send-ahead, duplicate key)
// from this declaration and never from the text.
#pragma once

#include <string>
#include <vector>

namespace tenvo {

// How a column or a parameter is bound.
// TextList: a parameter holding several fixed texts of one width, one per row a statement writes.
enum class BindType { SmallInt, Integer, Float, Text, TextList, Date, DateTime };

struct Binding {
  BindType type;
  // characters of a fixed text (of each of a list; 0: a column read whole); digits of a number (0 when
  // not given)
  int width;
};

inline Binding small_int_binding(int digits = 0) {
  return {BindType::SmallInt, digits};
}
inline Binding integer_binding(int digits = 0) {
  return {BindType::Integer, digits};
}
inline Binding float_binding() {
  return {BindType::Float, 0};
}
inline Binding text_binding(int width) {
  return {BindType::Text, width};
}
// A text column read whole, as wide as the database makes it (nothing cut, nothing added).
inline Binding whole_text_binding() {
  return {BindType::Text, 0};
}
inline Binding text_list_binding(int width) {
  return {BindType::TextList, width};
}
inline Binding date_binding() {
  return {BindType::Date, 0};
}
inline Binding datetime_binding() {
  return {BindType::DateTime, 0};
}

// What a statement does to the database. A Read changes nothing and needs no transaction of its own;
// every other kind joins (or opens) the transaction that the next commit point ends.
enum class StatementKind {
  Read,         // a query that changes and locks nothing
  LockingRead,  // a query that locks the rows it reads (FOR UPDATE) until the commit point
  Insert,       // an insert; one that stores no row yielded to an existing key (a duplicate key)
  Update,
  Delete,
};

// Everything that describes one statement of one procedure. Defined once, usually as a static const.
struct StatementDef {
  const char* procedure;  // owning procedure, upper case ("PABP330")
  const char* id;         // identifier, unique in the program
  const char* sql;        // PostgreSQL text with "?" for each parameter
  StatementKind kind;
  // Of a Read, the tables it reads; of the other kinds, the tables it writes or locks. Names as the
  // schema spells them (upper case). A write drops the answers sent ahead of the reads that share a
  // table with it; a write that names no table drops them all.
  std::vector<std::string> tables;
  std::vector<Binding> columns;
  std::vector<Binding> params;
  // A query whose rows grow with the library (work records, loans, old log entries, borrowers): it is
  // read through a cursor in batches, so the client holds one batch at a time whatever the size.
  bool in_batches = false;
};

}  // namespace tenvo
