#include "runlog/log_purge.h"

#include <string>
#include <vector>

#include "common/date.h"
#include "common/date_texts.h"
#include "data/row_loops.h"
#include "data/schema.h"
#include "data/statement.h"
#include "runlog/log_store.h"

namespace tenvo {

namespace {

// Every entry key starts with its date stamp and "_"; the next character is the first letter of an entry
// kind, above the blank and below "Z". The range and the order compare in code order whatever the
// database's collation, or a collation that skips blanks and punctuation would let keys slip out of it.
const StatementDef kOldEntries{
    "PABP331",
    "pabp331_entries",
    "SELECT TgeCodChav, TgeCodTabe FROM GRT003 "
    "WHERE (TgeCodTabe = 'AVISOS-AUT' and TgeCodChav COLLATE \"C\" >= ?) AND (TgeCodChav COLLATE \"C\" <= ?) "
    "ORDER BY TgeCodTabe, TgeCodChav COLLATE \"C\"",
    StatementKind::Read,
    {"GRT003"},
    {text_binding(schema::kTgeCodChav), text_binding(schema::kTgeCodTabe)},
    {text_binding(schema::kTgeCodChav), text_binding(schema::kTgeCodChav)},
    /*in_batches=*/true};

constexpr size_t kBoundFill = 21;  // key width 30 less the stamp and "_"

}  // namespace

long purge_run_log(Database& db, const Date& first_date, const Date& last_date) {
  CancelFlag cancel(db);
  std::string first_stamp;
  std::string last_stamp;
  format_date_stamp(first_date, first_stamp);
  format_date_stamp(last_date, last_stamp);
  const std::string lower = first_stamp + "_" + std::string(kBoundFill, ' ');
  const std::string upper = last_stamp + "_" + std::string(kBoundFill, 'Z');

  Statement entries(db, kOldEntries);
  entries.set(1, lower);
  entries.set(2, upper);
  long deleted = 0;
  std::vector<std::string> group;
  const auto delete_group = [&] {
    delete_run_log_entries(db, schema::kRunLogTable, group);
    deleted += static_cast<long>(group.size());
    group.clear();
  };
  // The selection is a cursor that outlives commits, so the commit of each group does not end the walk;
  // the keys taken before a cancel are still deleted.
  for_each_row(entries, cancel, [&] {
    group.push_back(entries.text(1));
    if (group.size() == static_cast<size_t>(kRunLogGroupSize)) delete_group();
  });
  delete_group();
  return deleted;
}

}  // namespace tenvo
