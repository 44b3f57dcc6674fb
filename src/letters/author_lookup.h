// Author lookup: the main author of a document, by linked author (form type "A") or through the
// catalogue record's tags 100 to 111 (form type "M"); blank for any other form type.
// Suite procedures carried here: PABP308 find_author.
#pragma once

#include <string>

namespace tenvo {

// The author's name as read (untrimmed); blank when none is found.
void find_author(long long document_number, const std::string& form_type, std::string& author);

// Sends the first lookup of a coming find_author call with these arguments ahead (see Statement::send_ahead),
// so that it shares a round trip with the other lookups of a letter; that call is unchanged by it.
void send_author_lookup_ahead(long long document_number, const std::string& form_type);

}  // namespace tenvo
