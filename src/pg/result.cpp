/*
 * Looks up single cells by reference, bounds-checked.
 */
#include "pg/result.h"

namespace tenvo::pg {

const std::optional<std::string>& Rows::value(size_t row, size_t column) const {
  // Static, so the reference returned for a miss outlives the call.
  static const std::optional<std::string> kNull;
  if (row >= cells_.size() || column >= cells_[row].size()) return kNull;
  return cells_[row][column];
}

}  // namespace tenvo::pg
