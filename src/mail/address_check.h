// The address check of the mail sender: which addresses may go into the envelope and a header.
#pragma once

#include <string>
#include <string_view>

namespace tenvo {

// Empty when the address may go into the envelope and a header; otherwise a short Portuguese
// description of what is wrong with it ("vazio", "contém espaço", ...). Only a plain local@domain
// passes: a dot-atom local part without "%", and a domain of letters, digits, hyphens and dots or an
// address literal ("[192.0.2.1]", "[IPv6:...]"). Non-ASCII letters count as letters.
std::string address_problem(std::string_view address);

}  // namespace tenvo
