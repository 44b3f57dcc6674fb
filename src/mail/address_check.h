// The address check of the mail sender: which addresses may go into the envelope and a header.
#pragma once

#include <string>
#include <string_view>

namespace tenvo {

// Empty when the address may go into the envelope and a header; otherwise a short Portuguese
// description of what is wrong with it ("vazio", "contém espaço", ...). Only a plain local@domain
// passes: a dot-atom local part without "%", and a domain of letters, digits, hyphens and dots or an
// address literal ("[192.0.2.1]", "[IPv6:...]"). Non-ASCII letters count as letters, but no
// bidirectional control, blank other than ASCII's or invisible character anywhere; a label of the domain
// neither starts nor ends with a hyphen, and a domain outside ASCII is one IDNA2008 allows.
std::string address_problem(std::string_view address);
// The address with its domain as A-labels ("ana@xn--bibliotca-h4a.br"), the local part as it is; the
// address itself when its domain is ASCII. REQUIRES: address_problem(address) is empty.
std::string ascii_address(std::string_view address);
// True when every byte of the text is ASCII.
bool plain_ascii(std::string_view text);

}  // namespace tenvo
