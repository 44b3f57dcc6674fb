#include "data/row_loops.h"

#include "data/database.h"
#include "data/statement.h"
#include "platform/console.h"
#include "platform/stop_signal.h"

namespace tenvo {

void cancel_poll(CancelFlag& flag) {
  if (flag.set) return;
  if (!stop_requested()) {
    Console& asker = flag.db->console();
    if (!asker.escape_pending()) return;
    flag.set = asker.question_box("Cancelar o programa? (S/N)");
  }
  // A stop signal is a Yes for every procedure of the run, also one that came while the question waited.
  flag.set = flag.set || stop_requested();
  if (flag.set) flag.db->note_cancel_confirmed();
}

void for_each_row(Statement& statement, CancelFlag& cancel, const std::function<void()>& process) {
  int result = statement.fetch_first();
  while (result == kResultOk) {
    process();
    cancel_poll(cancel);
    if (cancel.set) break;
    result = statement.fetch_next();
    if (cancel.set) break;
  }
  statement.close();
}

bool first_row(Statement& statement, CancelFlag& cancel, const std::function<void()>& process) {
  bool found = statement.fetch_first() == kResultOk;
  if (found) {
    process();
    cancel_poll(cancel);
  }
  statement.close();
  return found;
}

}  // namespace tenvo
