// A letter's text: its lines from what its lookups found, with no database or mail server involved.
// The letter composer gathers the inputs; the lines go into the mail and the print file as they are.
#pragma once

#include <string>
#include <vector>

#include "common/date.h"
#include "notices/notice_kind.h"

namespace tenvo {

// What every letter of one composer call shares.
struct LetterSettings {
  std::string header_line;  // see letter_header_line
  MailKind kind = MailKind::Overdue;  // an overdue notice or a due-date reminder
  Date emission_date;       // the reference date of late counts and due dates
  bool with_fines = false;
  bool with_link = false;
  std::string web_address_base;  // the renewal address starts with it, trimmed
  std::string page_suffix;       // ".aspx" or empty
  std::string responsible;       // the signature's first line, as it goes in
  std::string registered_name;   // the signature's second line
};

// One item of a letter: the copy, what was found of its document, and its late count and fine.
struct LetterItem {
  long long tombo = 0;
  bool document_found = false;
  std::string title;   // as read
  std::string author;  // as read
  Date due_date;
  long long late_count = 0;
  double fine = 0;
};

// One borrower's letter as read.
struct LetterInputs {
  std::string borrower_code;
  bool borrower_found = false;
  std::string recipient_name;               // as read
  std::string class_name;                   // as read; no line when blank
  std::vector<std::string> template_lines;  // overdue notices: the letter template's lines as read
  std::vector<LetterItem> items;
};

// "<city>, <day> de <month> de <year>", the first line of every letter of a day.
std::string letter_header_line(const std::string& city, const Date& day);
// The letter's lines, in order, without line ends.
std::vector<std::string> letter_lines(const LetterSettings& settings, const LetterInputs& letter);
// The fines of the letter's items added up in item order.
double fine_total(const LetterInputs& letter);

}  // namespace tenvo
