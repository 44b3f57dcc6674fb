/*
 * Turns a work record into the two fixed-width texts, key and body, that the work table stores,
 * and back again. Writing and reading share one set of widths and offsets, so the field order in
 * key() and body() must match what read() cuts out. Callers ask fits() before they write.
 */
#include "selection/work_record.h"

#include "common/date_texts.h"
#include "common/number_picture.h"
#include "common/text.h"
#include "data/schema.h"

namespace tenvo {

namespace {

constexpr size_t kBorrowerWidth = schema::kUsbCod;
constexpr size_t kTomboWidth = 6;
constexpr size_t kLoanWidth = 10;
constexpr size_t kDateWidth = 10;
constexpr size_t kDocumentWidth = 6;
constexpr size_t kFactorWidth = 3;
constexpr size_t kPeriodTypeWidth = 1;

// Where each field starts, in the order it is written.
constexpr size_t kTomboAt = kBorrowerWidth;
constexpr size_t kDueDateAt = kDateWidth;  // the second date text
// With the two dates in front, the document number starts at 20, the factor at 26 and the period
// type at 29.
constexpr size_t kDocumentAt = kDueDateAt + kDateWidth;
constexpr size_t kFactorAt = kDocumentAt + kDocumentWidth;
constexpr size_t kPeriodTypeAt = kFactorAt + kFactorWidth;

std::string date_text(const Date& date) {
  std::string text;
  format_date_text(date, text);
  return text;
}

}  // namespace

std::string fine_factor_text(double factor) {
  std::string text = decimal_comma(factor, 1);
  // A factor of 10 first gives "10,0", four characters, so the decimal is dropped and " 10" is
  // written; 2.5 stays "2,5".
  if (char_length(text) > kFactorWidth) text = decimal_comma(factor, 0);
  return pad_left(text, kFactorWidth);
}

std::string WorkRecord::key() const {
  // The loan number closes the key and only keeps keys apart: a longer one may run on into the key
  // column's spare width, where nothing reads it by position.
  return pad_right(borrower_code, kBorrowerWidth) + right_aligned(tombo, kTomboWidth) +
         right_aligned(loan_number, kLoanWidth);
}

std::string WorkRecord::body() const {
  const std::string due = date_text(due_date);
  return due + due + right_aligned(document_number, kDocumentWidth) + fine_factor_text(fine_factor) +
         pad_right(loan_period_type, kPeriodTypeWidth);
}

// Numbers are not cut to their width: a tombo of 1234567 takes seven characters, and its last
// digit would be read as part of the loan number.
bool WorkRecord::fits() const {
  return char_length(borrower_code) <= kBorrowerWidth &&
         right_aligned(tombo, kTomboWidth).size() == kTomboWidth &&
         right_aligned(document_number, kDocumentWidth).size() == kDocumentWidth &&
         char_length(key()) <= static_cast<size_t>(schema::kG01CodChav);
}

WorkRecord WorkRecord::read(const std::string& key, const std::string& body) {
  WorkRecord record;
  record.borrower_code = substr_chars(key, 0, kBorrowerWidth);
  record.tombo = text_to_integer(substr_chars(key, kTomboAt, kTomboWidth));
  // Takes the rest of the key, so a loan number of more than 10 digits comes back whole.
  record.loan_number = text_to_integer(substr_chars(key, kTomboAt + kTomboWidth));
  parse_date_text(substr_chars(body, kDueDateAt, kDateWidth), record.due_date);
  record.document_number = text_to_integer(substr_chars(body, kDocumentAt, kDocumentWidth));
  record.fine_factor = text_to_number(substr_chars(body, kFactorAt, kFactorWidth));
  record.loan_period_type = substr_chars(body, kPeriodTypeAt, kPeriodTypeWidth);
  return record;
}

}  // namespace tenvo
