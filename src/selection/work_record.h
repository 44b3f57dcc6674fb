// The work record: one loaned copy of a notice run as loan selection stores it in the work table
// GST018 and the letters read it back. The layout lives here only.
//
// Key (30 characters): borrower code (14), tombo right-aligned (6), loan number right-aligned (10).
// Body (30 characters): due date text twice (10 + 10), document number right-aligned (6), fine factor
// with one decimal and a decimal comma (3), loan period type (1).
#pragma once

#include <string>

#include "common/date.h"

namespace tenvo {

struct WorkRecord {
  std::string borrower_code;  // up to 14 characters
  long long tombo = 0;
  long long loan_number = 0;  // only keeps keys apart
  Date due_date;
  long long document_number = 0;
  double fine_factor = 0;        // stored with one decimal
  std::string loan_period_type;  // one character: "D" days, "H" hours, blank as "D"

  // The stored key and body.
  std::string key() const;
  std::string body() const;
  // False when the tombo or the document number has no room in its columns, or the key none in the key
  // column: such a record would be read back wrong.
  bool fits() const;
  // The record stored under a key with a body, as key() and body() wrote it.
  static WorkRecord read(const std::string& key, const std::string& body);
};

// The fine factor in three columns with one decimal (1,5; 2,0; 0,0); a factor too wide for its decimal is
// written as a whole number (15 gives " 15").
std::string fine_factor_text(double factor);

}  // namespace tenvo
