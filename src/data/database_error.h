// The fatal database error: the one failure the run cannot go on after. It is thrown up to main, which
// shows its box and ends the program with the fatal status; the handled kinds (duplicate key, no row,
// missing object) are result codes of data/result_codes.h instead.
#pragma once

#include <stdexcept>
#include <string>

namespace tenvo {

// Native code shown for errors the client reports without a number of its own.
inline constexpr int kFatalNoNativeCode = -10000;

// A database error the run cannot go on after. By the time it is thrown the connection is closed
// without commit (the server discards what was not committed) and nothing is written to the run log;
// what() is the text of the error box main shows.
class FatalDatabaseError : public std::runtime_error {
 public:
  explicit FatalDatabaseError(const std::string& box_text) : std::runtime_error(box_text) {}
};

// The box of an error with its code and text: "Error:-10000. The text for the message is: ...".
std::string error_box_text(int code, const std::string& text);
// The box of a fatal error: the error's box and " Aborting.".
std::string fatal_box_text(int code, const std::string& text);
// The box of a statement made without a connection.
std::string invalid_handle_box_text(int handle);

}  // namespace tenvo
