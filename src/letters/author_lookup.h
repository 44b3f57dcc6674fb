// Author lookup: the main author of a document, by linked author (form type "A") or through the
// catalogue record's tags 100 to 111 (form type "M"); blank for any other form type.
// Suite procedures carried here: PABP308 find_author.
#pragma once

#include <string>

#include "letters/look_ahead.h"

namespace tenvo {

class Database;

// The author's name as read (untrimmed); blank when none is found. The cancel question goes to the
// database's console.
void find_author(Database& db, long long document_number, const std::string& form_type, std::string& author);

// The first lookup of a find_author call with these arguments, for the look-ahead.
Lookup author_document_lookup(long long document_number, const std::string& form_type);

}  // namespace tenvo
