#include "data/row_loops.h"

#include "data/statement.h"

namespace tenvo {

namespace {

long& confirmed_cancels() {
  static long count = 0;
  return count;
}

}  // namespace

void cancel_poll(CancelFlag& flag) {
  if (flag.set) return;
  if (!flag.asker->escape_pending()) return;
  flag.set = flag.asker->question_box("Cancelar o programa? (S/N)");
  if (flag.set) ++confirmed_cancels();
}

long cancels_confirmed() {
  return confirmed_cancels();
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

bool row_exists(Statement& statement) {
  bool found = statement.fetch_first() == kResultOk;
  statement.close();
  return found;
}

}  // namespace tenvo
