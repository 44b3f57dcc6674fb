#include "runlog/log_store.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "data/conversions.h"
#include "data/database.h"
#include "data/row_loops.h"
#include "data/schema.h"
#include "data/statement.h"

namespace tenvo {

namespace {

// Date stamp, kind and start time with their separators: "20240307_M-ATRA_0830_".
constexpr int kCountedKeyStart = 21;

// The insert yields to an existing key instead of failing: a failed insert would roll back the whole
// open transaction. Yielding is also the whole of the rule that an existing entry is never written
// again, so no look for the key goes before it: the outcome is the same without that statement, and
// no other workstation can write the key between a look and the insert. A table without the primary
// key makes the insert fail, which is fatal.
const StatementDef kInsert{"PGRP001",
                           "pgrp001_insert",
                           "INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) VALUES (?, ?, ?) "
                           "ON CONFLICT (TgeCodTabe, TgeCodChav) DO NOTHING",
                           StatementKind::Insert,
                           {"GRT003"},
                           {},
                           {text_binding(schema::kTgeCodTabe), text_binding(schema::kTgeCodChav),
                            text_binding(schema::kTgeValCont)}};

// Inserts nothing, but is planned as every entry's insert is: without the run log's primary key the
// server refuses it ("no unique or exclusion constraint matching the ON CONFLICT specification").
const StatementDef kKeyCheck{
    "PGRP001",
    "pgrp001_key_check",
    "INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) SELECT TgeCodTabe, TgeCodChav, "
    "TgeValCont FROM GRT003 WHERE false ON CONFLICT (TgeCodTabe, TgeCodChav) DO NOTHING",
    StatementKind::Insert,
    {"GRT003"},
    {},
    {}};

const StatementDef kRead{
    "PGRP001",
    "pgrp001_read",
    "SELECT TgeCodChav, TgeCodTabe, TgeValCont FROM GRT003 WHERE TgeCodTabe = ? and "
    "TgeCodChav = ? ORDER BY TgeCodTabe, TgeCodChav",
    StatementKind::Read,
    {"GRT003"},
    {text_binding(schema::kTgeCodChav), text_binding(schema::kTgeCodTabe), text_binding(schema::kTgeValCont)},
    {text_binding(schema::kTgeCodTabe), text_binding(schema::kTgeCodChav)}};

const StatementDef kLockForChange{
    "PGRP001",
    "pgrp001_lock",
    "SELECT TgeCodChav, TgeCodTabe, TgeValCont FROM GRT003 WHERE TgeCodTabe = ? AND "
    "TgeCodChav = ?  FOR UPDATE OF GRT003",
    StatementKind::LockingRead,
    {"GRT003"},
    {text_binding(schema::kTgeCodChav), text_binding(schema::kTgeCodTabe), text_binding(schema::kTgeValCont)},
    {text_binding(schema::kTgeCodTabe), text_binding(schema::kTgeCodChav)}};

const StatementDef kUpdate{"PGRP001",
                           "pgrp001_update",
                           "UPDATE GRT003 SET TgeValCont=?  WHERE TgeCodTabe = ? AND TgeCodChav = ?",
                           StatementKind::Update,
                           {"GRT003"},
                           {},
                           {text_binding(schema::kTgeValCont), text_binding(schema::kTgeCodTabe),
                            text_binding(schema::kTgeCodChav)}};

const StatementDef kDelete{"PGRP001",
                           "pgrp001_delete",
                           "DELETE FROM GRT003  WHERE TgeCodTabe = ? and TgeCodChav = ?",
                           StatementKind::Delete,
                           {"GRT003"},
                           {},
                           {text_binding(schema::kTgeCodTabe), text_binding(schema::kTgeCodChav)}};

// The keys travel as one list parameter, so no key becomes part of the statement. Read as bpchar
// elements, trailing blanks never count, as in the single deletion.
const StatementDef kDeleteGroup{"PGRP001",
                                "pgrp001_delete_group",
                                "DELETE FROM GRT003 WHERE TgeCodTabe = ? and TgeCodChav = ANY (?)",
                                StatementKind::Delete,
                                {"GRT003"},
                                {},
                                {text_binding(schema::kTgeCodTabe), text_list_binding(schema::kTgeCodChav)}};

// A line of an entry that a dry run stored and rolls back, at the end of the file `record`.
void record_entry(const std::string& record, const std::string& key, const std::string& value) {
  std::ofstream file(record, std::ios::binary | std::ios::app);
  file << tsv_field(trim_right(cut(key, schema::kTgeCodChav))) << '\t'
       << tsv_field(trim_right(cut(value, schema::kTgeValCont))) << '\n';
}

// The counted insert of a letter's entries, in the order given: the first takes the wanted counter or,
// when that one or a later one of the same key start is taken, the counter after the highest taken, and
// each later one the counter after the one before, as when each entry followed the one before it on its
// own. So a caller's keys keep increasing without it reading what the insert chose. Only keys of the
// counted layout count (the start, then six digits: 27 characters). The highest is among the last few
// keys of the start's range, read backwards along the primary key (the inner query has nothing but the
// key to go by, so the index serves it however many entries there are); the range holds every such key
// in any collation, as they differ only in their digits.
const std::string kFirstCounterSql =
    "(SELECT greatest(?, coalesce((SELECT max(substr(k, 22, 6)::int) "
    "FROM (SELECT TgeCodChav AS k FROM GRT003 WHERE TgeCodTabe = ? AND TgeCodChav BETWEEN ? AND ? "
    "ORDER BY TgeCodTabe DESC, TgeCodChav DESC LIMIT 8) AS last "
    "WHERE char_length(k) = 27 AND substr(k, 22, 6) ~ '^[0-9]{6}$' AND substr(k, 1, 21) = ?), 0) + 1) "
    "AS counter)";
const std::string kEntriesSql =
    "SELECT ?, ? || lpad(((base.counter + entry.n - 1) % 1000000)::text, 6, '0'), entry.value "
    "FROM base, unnest(?) WITH ORDINALITY AS entry(value, n) ORDER BY entry.n";
const std::string kCountedInsertSql = "WITH base AS " + kFirstCounterSql +
                                      " INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) " +
                                      kEntriesSql + " ON CONFLICT (TgeCodTabe, TgeCodChav) DO NOTHING";
// A letter has a handful of entries; the list's width is that of one value.
const std::vector<Binding> kCountedInsertParams{integer_binding(),
                                                text_binding(schema::kTgeCodTabe),
                                                text_binding(schema::kTgeCodChav),
                                                text_binding(schema::kTgeCodChav),
                                                text_binding(kCountedKeyStart),
                                                text_binding(schema::kTgeCodTabe),
                                                text_binding(kCountedKeyStart),
                                                text_list_binding(schema::kTgeValCont)};
const StatementDef kCountedInsert{
    "PGRP001", "pgrp001_counted_insert", kCountedInsertSql.c_str(), StatementKind::Insert, {"GRT003"},
    {},        kCountedInsertParams};

// The same insert answering with the keys it stored and the first counter, so that a dry run records
// each key beside its value without searching the step's entries for it.
const std::string kCountedInsertReturningSql =
    "WITH base AS " + kFirstCounterSql +
    ", stored AS (INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) " + kEntriesSql +
    " ON CONFLICT (TgeCodTabe, TgeCodChav) DO NOTHING RETURNING TgeCodChav) "
    "SELECT stored.TgeCodChav, base.counter FROM stored, base";
const StatementDef kCountedInsertReturning{"PGRP001",
                                           "pgrp001_counted_insert_returning",
                                           kCountedInsertReturningSql.c_str(),
                                           StatementKind::Insert,
                                           {"GRT003"},
                                           {text_binding(schema::kTgeCodChav), integer_binding()},
                                           kCountedInsertParams};

// Runs writing the same key start take turns between the look at the highest counter and the commit of
// the insert, or both could choose the same counter and one entry would yield: the lock is taken by
// the first statement of the insert's transaction (the insert, a statement of its own, then sees the
// other run's last entry) and given back by its commit.
// In that transaction the insert keeps one plan for the whole run, made without reading the table
// through: planning it anew for every entry is most of what an entry costs the server, and a plan made
// from the run's first entries, while the run log was nearly empty, would otherwise read the whole
// table for every later entry once the run had filled it. The key's index serves every entry alike.
const StatementDef kLockKeyStart{"PGRP001",
                                 "pgrp001_lock_key_start",
                                 "SELECT pg_advisory_xact_lock(hashtextextended('tenvo-log ' || ?, 0)), "
                                 "set_config('plan_cache_mode', 'force_generic_plan', true), "
                                 "set_config('enable_seqscan', 'off', true)",
                                 StatementKind::Read,
                                 {},
                                 {},
                                 {text_binding(kCountedKeyStart)}};

// Adds an entry unless its key exists ("Já existe o registro": dropped without notice), and commits.
// The entry goes as a transaction of its own without waiting for the answer, so a letter's entries
// share one round trip; mail and the end of the run wait for them (confirm_writes).
void insert_entry(Database& db, const std::string& table_code, const std::string& key,
                  const std::string& value) {
  const std::string stored = controls_as_blanks(value);
  Statement insert(db, kInsert);
  insert.set(1, table_code);
  insert.set(2, key);
  insert.set(3, stored);
  insert.send_and_commit();
  if (!db.held_writes_record().empty() && insert.result() == kResultOk)
    record_entry(db.held_writes_record(), key, stored);
}

}  // namespace

// Every call ends with its commit point; where the call's last statement is a write, the two go to
// the server together.
void access_run_log(Database& db, const std::string& mode, const std::string& table_code,
                    const std::string& key, std::string& value) {
  CancelFlag cancel(db);
  if (mode == kLogInsert) {
    insert_entry(db, table_code, key, value);
  } else if (mode == kLogRead) {
    value = " ";
    {
      Statement read(db, kRead);
      read.set(1, table_code);
      read.set(2, key);
      first_row(read, cancel, [&] { value = read.text(3); });
    }
    db.commit();
  } else if (mode == kLogChange) {
    Statement lock(db, kLockForChange);
    lock.set(1, table_code);
    lock.set(2, key);
    if (lock.fetch_first() == kResultOk) {
      lock.close();
      Statement update(db, kUpdate);
      update.set(1, controls_as_blanks(value));
      update.set(2, table_code);
      update.set(3, key);
      update.execute_and_commit();
    } else {
      lock.close();
      insert_entry(db, table_code, key, value);
    }
  } else if (mode == kLogDelete) {
    Statement erase(db, kDelete);
    erase.set(1, table_code);
    erase.set(2, key);
    erase.execute_and_commit();
  } else {
    db.commit();
  }
}

void delete_run_log_entries(Database& db, const std::string& table_code,
                            const std::vector<std::string>& keys) {
  if (keys.empty()) return;
  Statement erase(db, kDeleteGroup);
  erase.set(1, table_code);
  erase.set(2, keys);
  erase.execute_and_commit();
}

std::string run_log_key(const std::string& date_stamp, const std::string& kind, const std::string& start_time,
                        int counter) {
  char number[16];
  std::snprintf(number, sizeof number, "%06d", counter % 1000000);
  return date_stamp + "_" + kind + "_" + start_time + "_" + number;
}

void check_run_log_key(Database& db) {
  Statement check(db, kKeyCheck);
  check.execute_and_commit();
}

void write_letter_entries(Database& db, const std::string& date_stamp, const std::string& kind,
                          const std::string& start_time, int& counter,
                          const std::vector<std::string>& values) {
  if (values.empty()) return;
  const std::string start = run_log_key(date_stamp, kind, start_time, 0).substr(0, kCountedKeyStart);
  std::vector<std::string> stored;
  stored.reserve(values.size());
  for (const std::string& value : values) stored.push_back(controls_as_blanks(value));
  // The lock and the insert are one transaction, sent without waiting like any entry: the lock and the
  // plan setting last until its commit, and the letter's entries are stored together or not at all.
  Statement lock(db, kLockKeyStart);
  lock.set(1, start);
  const bool recording = !db.held_writes_record().empty();
  Statement insert(db, recording ? kCountedInsertReturning : kCountedInsert);
  insert.set(1, static_cast<long long>(counter + 1));
  insert.set(2, schema::kRunLogTable);
  insert.set(3, start + "000000");
  insert.set(4, start + "999999");
  insert.set(5, start);
  insert.set(6, schema::kRunLogTable);
  insert.set(7, start);
  insert.set(8, stored);
  counter += static_cast<int>(values.size());
  if (!recording) {
    lock.send_and_commit_with(insert);
    return;
  }
  // Each key the insert stored is its first counter's plus the place of its value in the list; the
  // lines are written as the answer is read, which keeps them in the order the letters were written.
  lock.send_and_commit_with(
      insert, [record = db.held_writes_record(), stored = std::move(stored)](ArrivedRows& rows) {
        for (; rows.has_row(); rows.next()) {
          const std::string key = rows.text(1);
          const long long place =
              (text_to_integer(substr_chars(key, kCountedKeyStart, 6)) - rows.integer(2) + 1000000) % 1000000;
          if (place >= 0 && place < static_cast<long long>(stored.size()))
            record_entry(record, key, stored[static_cast<size_t>(place)]);
        }
      });
}

void write_counted_entry(Database& db, const std::string& date_stamp, const std::string& kind,
                         const std::string& start_time, int counter, const std::string& value) {
  int before = counter - 1;
  write_letter_entries(db, date_stamp, kind, start_time, before, {value});
}

}  // namespace tenvo
