// Author lookup: the main author of a document, by linked author (form type "A") or through the
// catalogue record's tags 100 to 111 (form type "M"); blank for any other form type.
// Suite procedures carried here: PABP308 find_author.
#pragma once

#include <string>

#include "letters/item_document.h"

namespace tenvo {

class Database;

// Whether the author lookup of this form type reads the document's first linked author (form type "A").
bool reads_linked_author(const std::string& form_type);
// The author's name as read (untrimmed) from the document row as read for this form type (with the
// linked author when reads_linked_author); blank when none is found. The cancel question goes to the
// database's console, polled once for each row the name comes from.
void find_author(Database& db, long long document_number, const std::string& form_type,
                 const ItemDocument& document, std::string& author);

}  // namespace tenvo
