// The values the database engine hands back: parameter types as the server sees them, an error as the
// server or libpq reported it, and the rows of one statement held on the client.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tenvo::pg {

// Parameter types as the server sees them.
// FixedTextList: an array literal of fixed texts ("{\"a\",\"b\"}"), so that one statement takes many rows.
enum class ParamType { SmallInt, Integer, FixedText, FixedTextList, Date, Timestamp };

// Parameter values as text forms; nullopt for NULL.
using Values = std::vector<std::optional<std::string>>;

// An error as the server or the client library reported it.
struct Error {
  std::string message;  // primary message, or the client library's text
  std::string state;    // SQLSTATE; "08001" when a connection could not be made, "08006" when it broke
};

// The rows of one executed statement, held on the client: readable after later commits.
class Rows {
 public:
  Rows() = default;
  Rows(std::vector<Values> cells, long affected) : cells_(std::move(cells)), affected_(affected) {}
  size_t count() const { return cells_.size(); }
  // Value of a column (0-based) of a row; nullopt for NULL or a column out of range.
  const std::optional<std::string>& value(size_t row, size_t column) const;
  // Rows changed by an insert, update or delete; -1 when the statement does not tell.
  long affected() const { return affected_; }

 private:
  std::vector<Values> cells_;
  long affected_ = -1;
};

}  // namespace tenvo::pg
