// Internationalized domain names on libidn2: a domain with letters outside ASCII as the A-labels that
// every mail server and resolver takes, under the IDNA2008 rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tenvo {

// The domain with each label outside ASCII as its A-label ("bibliotéca.br" -> "xn--bibliotca-h4a.br"),
// after NFC and the lower-casing of UTS #46; nullopt when IDNA2008 refuses it (a disallowed or
// unassigned character, a bidirectional or joiner rule broken, a label too long or with a hyphen at an
// end). REQUIRES: valid UTF-8.
std::optional<std::string> a_label_domain(std::string_view domain);

}  // namespace tenvo
