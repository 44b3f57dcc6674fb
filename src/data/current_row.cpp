/*
 * Converts the columns of the current row from database text each time they are asked for. The
 * accessors fetch through cell(), while held_text looks ahead in rows_ directly; both text readers
 * finish in column_text. The declared bindings in def_ decide how texts are filled and how dates
 * are parsed. Nothing here changes rows_, row_ or has_rows_.
 */
#include "data/current_row.h"

#include <cmath>
#include <cstdlib>

#include "data/conversions.h"

namespace tenvo {

const std::optional<std::string>& CurrentRow::cell(int position) const {
  // Static because a reference to it is returned.
  static const std::optional<std::string> kNull;
  if (!has_rows_ || position < 1) return kNull;
  return rows_.value(row_, static_cast<size_t>(position - 1));
}

bool CurrentRow::is_null(int position) const {
  return !cell(position).has_value();
}

std::string CurrentRow::text(int position) const {
  return column_text(cell(position), position);
}

std::string CurrentRow::column_text(const std::optional<std::string>& value, int position) const {
  if (position >= 1 && position <= static_cast<int>(def_.columns.size())) {
    const Binding& binding = def_.columns[position - 1];
    // NULL goes through here too, so a Text column of width 10 gives ten blanks; other bindings
    // give an empty string.
    if (binding.type == BindType::Text) return text_from_column(value, binding.width);
  }
  return value ? *value : std::string();
}

size_t CurrentRow::held_rows_after() const {
  // Without rows the unsigned subtraction would wrap. With 50 rows and row_ at 47, the result is
  // 2.
  return has_rows_ ? rows_.count() - row_ - 1 : 0;
}

std::string CurrentRow::held_text(size_t after, int position) const {
  static const std::optional<std::string> kNull;
  if (after == 0 || after > held_rows_after() || position < 1) return column_text(kNull, position);
  return column_text(rows_.value(row_ + after, static_cast<size_t>(position - 1)), position);
}

long long CurrentRow::integer(int position) const {
  const auto& value = cell(position);
  if (!value) return 0;
  // Halves round away from zero: "12.5" gives 13 and "-2.5" gives -3.
  return std::llround(std::strtod(value->c_str(), nullptr));
}

double CurrentRow::number(int position) const {
  const auto& value = cell(position);
  if (!value) return 0.0;
  return std::strtod(value->c_str(), nullptr);
}

Date CurrentRow::date(int position) const {
  if (position >= 1 && position <= static_cast<int>(def_.columns.size()) &&
      def_.columns[position - 1].type == BindType::DateTime) {
    // Datetime rules apply before the time is dropped, so a year below 100 with a time other than
    // midnight isn't read as empty.
    return datetime_from_column(cell(position)).date;
  }
  return date_from_column(cell(position));
}

DateTime CurrentRow::datetime(int position) const {
  if (position >= 1 && position <= static_cast<int>(def_.columns.size()) &&
      def_.columns[position - 1].type == BindType::Date) {
    // Date rules ignore any time part in the text.
    return at_midnight(date_from_column(cell(position)));
  }
  return datetime_from_column(cell(position));
}

}  // namespace tenvo
