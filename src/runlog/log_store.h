// The run log: key/value entries of the table code "AVISOS-AUT" in GRT003. The log store is the only
// code that writes, reads, changes or deletes them, and every call commits, so an entry is stored for
// good when the call returns.
// Suite procedures carried here: PGRP001 access_run_log.
#pragma once

#include <string>
#include <vector>

namespace tenvo {

class Database;

// Log modes of access_run_log.
inline constexpr char kLogInsert[] = "INSERIR";   // add an entry unless its key exists
inline constexpr char kLogRead[] = "RECUPER";     // read an entry's value (a single space when missing)
inline constexpr char kLogChange[] = "MUDAR##";   // replace an entry's value, or add the entry
inline constexpr char kLogDelete[] = "APAGAR#";   // delete an entry

// Runs one log mode on the entry (table code, key) and commits. Any other mode only commits. A value
// that is written has its control characters (line breaks included) replaced by blanks, so no entry
// reads as two lines or carries terminal controls. While the database holds writes (a dry run), each
// entry an insert stores is also written as one line "key<TAB>value" (trailing blanks dropped, fields
// as tsv_field writes them) at the end of the file the database names, as the entries are rolled back.
// REQUIRES: key within 30 characters, value within 200 (longer texts are cut to the column).
void access_run_log(Database& db, const std::string& mode, const std::string& table_code,
                    const std::string& key, std::string& value);

// The most keys one call of delete_run_log_entries takes.
inline constexpr int kRunLogGroupSize = 1000;

// Deletes the entries (table code, key) of all the keys in one statement and commits, as access_run_log
// "APAGAR#" does for one key; no keys, nothing happens.
// REQUIRES: at most kRunLogGroupSize keys, each within 30 characters.
void delete_run_log_entries(Database& db, const std::string& table_code,
                            const std::vector<std::string>& keys);

// Adds the entries of one letter (or one greeting) of a writer that numbers its entries (run_log_key)
// to the run log's table code, in the order given, as one transaction, and commits: they are stored
// together or not at all. counter is the last counter the caller used: the entries want the ones after
// it, and it ends at the last of them. When another run has taken the first wanted key or a later one
// of the same date, kind and minute (a second workstation started in that minute), the entries take the
// counters after the highest one taken. Another run's entries are thus never dropped or overwritten, and
// one caller's keys keep increasing, its later entries following the ones that moved on. A dry run
// records the entries as access_run_log "INSERIR" does. No values, nothing happens.
void write_letter_entries(Database& db, const std::string& date_stamp, const std::string& kind,
                          const std::string& start_time, int& counter,
                          const std::vector<std::string>& values);

// write_letter_entries() of one entry that wants `counter`.
void write_counted_entry(Database& db, const std::string& date_stamp, const std::string& kind,
                         const std::string& start_time, int counter, const std::string& value);

// Writes nothing, but ends the run with the fatal box when the run log lacks the primary key that every
// entry's insert yields to: called before the first mail, so that no letter goes without its entries.
void check_run_log_key(Database& db);

// The run-log key of a writer that numbers its entries: stamp_kind_hhmm_counter (27 characters).
std::string run_log_key(const std::string& date_stamp, const std::string& kind, const std::string& start_time,
                        int counter);

}  // namespace tenvo
