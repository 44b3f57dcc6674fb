// The data layer's one failure convention: the result codes of data/result_codes.h for the conditions a
// procedure handles (duplicate key, no row, missing object), and the fatal database error for all the
// others. The fatal error closes the connection without commit and is thrown up to main, which shows
// its box and ends the program with the fatal status.
#pragma once

#include <stdexcept>
#include <string>

namespace tenvo {

namespace pg {
struct Error;
}

class Console;

// Native code shown for errors the client reports without a number of its own.
inline constexpr int kFatalNoNativeCode = -10000;

// A database error the run cannot go on after. By the time it is thrown the connection is closed
// without commit (the server discards what was not committed) and nothing is written to the run log;
// what() is the text of the error box main shows.
class FatalDatabaseError : public std::runtime_error {
 public:
  explicit FatalDatabaseError(const std::string& box_text) : std::runtime_error(box_text) {}
};

// Closes the connection without commit and throws the fatal error with the box for code and text.
[[noreturn]] void fatal_database_error(int code, const std::string& text);
// Closes the connection without commit and throws the fatal error with the invalid-handle box.
[[noreturn]] void invalid_handle_error(int handle);

// Sorts a failed call into 1 (duplicate key) or 105 (missing table, relation or index, after its box on
// `boxes`); anything else is fatal. The two handled kinds leave the server's transaction rolled back,
// which the transaction state remembers.
int classify(const pg::Error& error, Console& boxes);

}  // namespace tenvo
