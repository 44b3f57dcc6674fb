// Author lookup: the main author of a document, by linked author (form type "A") or through the
// catalogue record's tags 100 to 111 (form type "M"); blank for any other form type.
#pragma once

#include <string>

namespace tenvo {

// The author's name as read (untrimmed); blank when none is found.
void pabp308(long long document_number, const std::string& form_type, std::string& author);

// Sends the first lookup of a coming pabp308 call with these arguments ahead (see Statement::send_ahead),
// so that it shares a round trip with the other lookups of a letter; that call is unchanged by it.
void pabp308_ahead(long long document_number, const std::string& form_type);

}  // namespace tenvo
