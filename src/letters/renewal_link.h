// Renewal link code: the borrower code in the coded form that the renewal address carries, with a
// modulus-11 check digit, and its decoding. The pair table is shared with the web application.
// Suite procedures carried here: PGSP179 apply_renewal_code, PGSP180 compute_check_digit.
#pragma once

#include <string>

namespace tenvo {

// Function "C" codes the source; any other function decodes it. 41 blanks on failure.
void apply_renewal_code(const std::string& source, const std::string& function, std::string& result);
// Modulus-11 check digit (0-9) of a whole number of 0 or more.
void compute_check_digit(long long number, int& check_digit);

}  // namespace tenvo
