// The credential cipher: the position-dependent shift over a fixed 89-character alphabet in which the
// settings file keeps the database user name and password.
// Suite procedures carried here: PGSP012 apply_credential_cipher.
#pragma once

#include <string>

namespace tenvo {

// Mode "C" enciphers, any other mode deciphers; always 20 characters out.
void apply_credential_cipher(const std::string& input, const std::string& mode, std::string& output);

}  // namespace tenvo
