// Numbers as texts of the letters: laid out by a picture, or with a decimal comma.
#pragma once

#include <string>
#include <string_view>

namespace tenvo {

// A number laid out by a picture such as "999,999.99": "9" digit, "," thousands (shown "."),
// "." decimal point (shown ","), right-aligned to the picture's width, halves rounded away from zero.
std::string number_picture(double number, std::string_view picture);
// The number rounded to two decimals with a decimal comma, no thousands separator, no blanks (12,50).
std::string decimal_comma(double number, int decimals = 2);

}  // namespace tenvo
