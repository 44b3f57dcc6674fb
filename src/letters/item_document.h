// An item's document as a letter reads it: the one T0008 lookup that gives the fine's values, the title
// and the author's starting point together, with the period's holiday count, in one statement.
// Suite procedures carried here: the document lookups of PABP055, PABP119 and PABP308, as one.
#pragma once

#include <string>

#include "common/date.h"
#include "letters/look_ahead.h"

namespace tenvo {

class Database;

// The holiday rows of a period that are not already closed as a Sunday or, when Saturdays do not count,
// as a Saturday; only counted when asked.
struct HolidayQuestion {
  bool asked = false;
  Date first;
  Date last;
  bool saturdays_count = true;
};

// What one item asks of its document.
struct ItemDocumentRequest {
  long long document_number = 0;
  HolidayQuestion holidays;
  bool linked_author = false;  // the first author linked to the document is read too (form type "A")
};

// The document row as read; all empty and 0 when the document has no row.
struct ItemDocument {
  bool found = false;
  double value_per_day = 0;   // of the document's type; 0 without a type row
  double value_per_hour = 0;  // of the document's type; 0 without a type row
  std::string title;          // as read
  std::string dictionary;     // the type's dictionary code, as read
  bool linked_found = false;  // a linked author was asked for and the document has a link
  std::string linked_author;  // its name as read (blank when the link names no author row)
  long period_holidays = 0;   // 0 unless asked
};

// The lookup of read_item_document with this request, for the look-ahead.
Lookup item_document_lookup(const ItemDocumentRequest& request);
// Reads the document row of the request (taking its answer sent ahead, if any); polls nothing, so each
// procedure polls for the rows it uses as it would for a row of its own.
ItemDocument read_item_document(Database& db, const ItemDocumentRequest& request);

}  // namespace tenvo
