#include "runlog/log_store.h"

#include <cstdio>

#include "common/text.h"
#include "data/schema.h"
#include "data/statement.h"

namespace tenvo {

namespace {

// Date stamp, kind and start time with their separators: "20240307_M-ATRA_0830_".
constexpr int kCountedKeyStart = 21;

// The insert yields to an existing key instead of failing: a failed insert would roll back the whole
// open transaction. Yielding is also the whole of the rule that an existing entry is never written
// again, so no look for the key goes before it: the outcome is the same without that statement, and
// no other workstation can write the key between a look and the insert.
const StatementDef kInsert{
    "PGRP001", "pgrp001_insert",
    "INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) VALUES (?, ?, ?) ON CONFLICT DO NOTHING", 1,
    {},
    {text_binding(schema::kTgeCodTabe), text_binding(schema::kTgeCodChav), text_binding(schema::kTgeValCont)}};

const StatementDef kRead{"PGRP001", "pgrp001_read",
                         "SELECT TgeCodChav, TgeCodTabe, TgeValCont FROM GRT003 WHERE TgeCodTabe = ? and "
                         "TgeCodChav = ? ORDER BY TgeCodTabe, TgeCodChav",
                         0,
                         {text_binding(schema::kTgeCodChav), text_binding(schema::kTgeCodTabe),
                          text_binding(schema::kTgeValCont)},
                         {text_binding(schema::kTgeCodTabe), text_binding(schema::kTgeCodChav)}};

const StatementDef kLockForChange{"PGRP001", "pgrp001_lock",
                                  "SELECT TgeCodChav, TgeCodTabe, TgeValCont FROM GRT003 WHERE TgeCodTabe = ? AND "
                                  "TgeCodChav = ?  FOR UPDATE OF GRT003",
                                  1,
                                  {text_binding(schema::kTgeCodChav), text_binding(schema::kTgeCodTabe),
                                   text_binding(schema::kTgeValCont)},
                                  {text_binding(schema::kTgeCodTabe), text_binding(schema::kTgeCodChav)}};

const StatementDef kUpdate{
    "PGRP001", "pgrp001_update", "UPDATE GRT003 SET TgeValCont=?  WHERE TgeCodTabe = ? AND TgeCodChav = ?", 1,
    {},
    {text_binding(schema::kTgeValCont), text_binding(schema::kTgeCodTabe), text_binding(schema::kTgeCodChav)}};

const StatementDef kDelete{"PGRP001", "pgrp001_delete",
                           "DELETE FROM GRT003  WHERE TgeCodTabe = ? and TgeCodChav = ?",
                           1,
                           {},
                           {text_binding(schema::kTgeCodTabe), text_binding(schema::kTgeCodChav)}};

// The counted insert: the key takes the first free counter from the wanted one on. Only keys of the
// counted layout count (the start, then six digits: 27 characters). When the wanted counter is taken, the
// free one is right after the end of the run of taken counters that starts there. The range on the key
// lets the primary key find the keys; it holds all of them in any collation, as such keys differ only
// in their digits.
const StatementDef kCountedInsert{
    "PGRP001",
    "pgrp001_counted_insert",
    "INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) "
    "SELECT ?, ? || lpad((CASE WHEN min(n) = ? THEN min(n + 1) FILTER (WHERE next IS DISTINCT FROM n + 1) "
    "ELSE ? END % 1000000)::text, 6, '0'), ? "
    "FROM (SELECT n, lead(n) OVER (ORDER BY n) AS next "
    "FROM (SELECT CASE WHEN substr(TgeCodChav, 22, 6) ~ '^[0-9]{6}$' THEN substr(TgeCodChav, 22, 6)::int END "
    "AS n FROM GRT003 WHERE TgeCodTabe = ? AND TgeCodChav BETWEEN ? AND ? AND char_length(TgeCodChav) = 27 "
    "AND substr(TgeCodChav, 1, 21) = ?) AS counted WHERE n >= ?) AS taken "
    "ON CONFLICT DO NOTHING",
    1,
    {},
    {text_binding(schema::kTgeCodTabe), text_binding(kCountedKeyStart), integer_binding(), integer_binding(),
     text_binding(schema::kTgeValCont), text_binding(schema::kTgeCodTabe), text_binding(schema::kTgeCodChav),
     text_binding(schema::kTgeCodChav), text_binding(kCountedKeyStart), integer_binding()}};

// Runs writing the same key start take turns between the look at the taken counters and the commit of
// the insert, or both could choose the same free counter and one entry would yield: the lock is held by
// the session, taken in a transaction before the insert's (whose look then sees the other run's last
// entry) and given back in one after it, once the insert is committed.
const StatementDef kLockKeyStart{"PGRP001",
                                 "pgrp001_lock_key_start",
                                 "SELECT pg_advisory_lock(hashtextextended('tenvo-log ' || ?, 0))",
                                 0,
                                 {},
                                 {text_binding(kCountedKeyStart)}};
const StatementDef kUnlockKeyStart{"PGRP001",
                                   "pgrp001_unlock_key_start",
                                   "SELECT pg_advisory_unlock(hashtextextended('tenvo-log ' || ?, 0))",
                                   0,
                                   {},
                                   {text_binding(kCountedKeyStart)}};

// Adds an entry unless its key exists ("Já existe o registro": dropped without notice), and commits.
// The entry goes as a transaction of its own without waiting for the answer, so a letter's entries
// share one round trip; mail and the end of the run wait for them (confirm_writes).
void insert_entry(const std::string& table_code, const std::string& key, const std::string& value) {
  Statement insert(kInsert);
  insert.set(1, table_code);
  insert.set(2, key);
  insert.set(3, controls_as_blanks(value));
  insert.send_and_commit();
}

}  // namespace

// Every call ends with its commit point; where the call's last statement is a write, the two go to
// the server together.
void pgrp001(const std::string& mode, const std::string& table_code, const std::string& key, std::string& value) {
  CancelFlag cancel;
  if (mode == kLogInsert) {
    insert_entry(table_code, key, value);
  } else if (mode == kLogRead) {
    value = " ";
    {
      Statement read(kRead);
      read.set(1, table_code);
      read.set(2, key);
      first_row(read, cancel, [&] { value = read.text(3); });
    }
    commit();
  } else if (mode == kLogChange) {
    Statement lock(kLockForChange);
    lock.set(1, table_code);
    lock.set(2, key);
    if (lock.fetch_first() == kResultOk) {
      lock.close();
      Statement update(kUpdate);
      update.set(1, controls_as_blanks(value));
      update.set(2, table_code);
      update.set(3, key);
      update.execute_and_commit();
    } else {
      lock.close();
      insert_entry(table_code, key, value);
    }
  } else if (mode == kLogDelete) {
    Statement erase(kDelete);
    erase.set(1, table_code);
    erase.set(2, key);
    erase.execute_and_commit();
  } else {
    commit();
  }
}

std::string run_log_key(const std::string& date_stamp, const std::string& kind, const std::string& start_time,
                        int counter) {
  char number[16];
  std::snprintf(number, sizeof number, "%06d", counter % 1000000);
  return date_stamp + "_" + kind + "_" + start_time + "_" + number;
}

void write_counted_entry(const std::string& date_stamp, const std::string& kind,
                         const std::string& start_time, int counter, const std::string& value) {
  const std::string key = run_log_key(date_stamp, kind, start_time, counter);
  const std::string start = key.substr(0, kCountedKeyStart);
  // Each of the three is a transaction of its own, sent without waiting like any entry.
  Statement lock(kLockKeyStart);
  lock.set(1, start);
  lock.send_and_commit();
  Statement insert(kCountedInsert);
  insert.set(1, schema::kRunLogTable);
  insert.set(2, start);
  insert.set(3, static_cast<long long>(counter));
  insert.set(4, static_cast<long long>(counter));
  insert.set(5, controls_as_blanks(value));
  insert.set(6, schema::kRunLogTable);
  insert.set(7, start + "000000");
  insert.set(8, start + "999999");
  insert.set(9, start);
  insert.set(10, static_cast<long long>(counter));
  insert.send_and_commit();
  Statement unlock(kUnlockKeyStart);
  unlock.set(1, start);
  unlock.send_and_commit();
}

}  // namespace tenvo
