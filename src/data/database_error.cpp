#include "data/database_error.h"

#include "common/text.h"
#include "data/connection.h"
#include "data/layer.h"
#include "platform/console.h"
#include "platform/pg.h"

namespace tenvo {

namespace {

// Closed before the error travels up, so that nothing met on the way (a destructor closing a cursor, a
// commit point) can reach the server: what was not committed is lost, as the fatal end requires.
[[noreturn]] void end_with(const std::string& box_text) {
  if (is_connected()) datastore_shutdown();
  throw FatalDatabaseError(box_text);
}

}  // namespace

void fatal_database_error(int code, const std::string& text) {
  end_with("Error:" + right_aligned(code, 5) + ". The text for the message is: \"" + trim_right(text) +
           "\" Aborting.");
}

void invalid_handle_error(int handle) {
  end_with("Invalid connection handle. (" + right_aligned(handle, 10) + ")" + " Aborting.");
}

int classify(const pg::Error& error, Console& boxes) {
  std::string text = error.message + " SQLState:" + error.state;
  if (error.state == "23505") {
    note_rollback(text);
    return kResultDuplicate;
  }
  if (error.state == "42P01" || error.state == "42704") {
    note_rollback(text);
    boxes.error_box("Error:" + right_aligned(kFatalNoNativeCode, 5) + ". The text for the message is: \"" +
                    text + "\"");
    return kResultMissing;
  }
  fatal_database_error(kFatalNoNativeCode, text);
}

}  // namespace tenvo
