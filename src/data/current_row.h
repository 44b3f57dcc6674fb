// The rows a statement holds on the client and its current row, read by column position as the
// statement's declaration binds them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/date.h"
#include "data/statement_def.h"
#include "pg/result.h"

namespace tenvo {

class CurrentRow {
 public:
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

 protected:
  explicit CurrentRow(const StatementDef& def) : def_(def) {}
  ~CurrentRow() = default;

  const StatementDef& def_;
  pg::Rows rows_;
  size_t row_ = 0;
  bool has_rows_ = false;

 private:
  const std::optional<std::string>& cell(int position) const;
  std::string column_text(const std::optional<std::string>& value, int position) const;
};

}  // namespace tenvo
