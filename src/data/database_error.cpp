/*
 * Formats the text of the database error boxes; the fatal one is the plain error box, built from
 * right-trimmed text, with the abort notice added.
 */
#include "data/database_error.h"

#include "common/text.h"

namespace tenvo {

std::string error_box_text(int code, const std::string& text) {
  return "Error:" + right_aligned(code, 5) + ". The text for the message is: \"" + text + "\"";
}

std::string fatal_box_text(int code, const std::string& text) {
  return error_box_text(code, trim_right(text)) + " Aborting.";
}

std::string invalid_handle_box_text(int handle) {
  return "Invalid connection handle. (" + right_aligned(handle, 10) + ")" + " Aborting.";
}

}  // namespace tenvo
