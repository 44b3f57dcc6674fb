#include "runlog/log_store.h"

#include <cstdio>
#include <fstream>

#include "common/text.h"
#include "data/schema.h"
#include "data/statement.h"

namespace tenvo {

namespace {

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

// The file of record_entries_in; empty when entries are not recorded.
std::string& record_path() {
  static std::string path;
  return path;
}

void record_entry(const std::string& key, const std::string& value) {
  std::ofstream file(record_path(), std::ios::binary | std::ios::app);
  file << tsv_field(trim_right(cut(key, schema::kTgeCodChav))) << '\t'
       << tsv_field(trim_right(cut(value, schema::kTgeValCont))) << '\n';
}

// Adds an entry unless its key exists ("Já existe o registro": dropped without notice), and commits.
// The entry goes as a transaction of its own without waiting for the answer, so a letter's entries
// share one round trip; mail and the end of the run wait for them (confirm_writes).
void insert_entry(const std::string& table_code, const std::string& key, const std::string& value) {
  Statement insert(kInsert);
  insert.set(1, table_code);
  insert.set(2, key);
  insert.set(3, value);
  insert.send_and_commit();
  if (!record_path().empty() && insert.result() == kResultOk) record_entry(key, value);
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
      update.set(1, value);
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

void record_entries_in(const std::string& path) {
  record_path() = path;
}

std::string run_log_key(const std::string& date_stamp, const std::string& kind, const std::string& start_time,
                        int counter) {
  char number[16];
  std::snprintf(number, sizeof number, "%06d", counter % 1000000);
  return date_stamp + "_" + kind + "_" + start_time + "_" + number;
}

}  // namespace tenvo
