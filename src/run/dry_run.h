// The dry run: the whole run as usual, except that no mail leaves the machine and the database ends the
// run unchanged. Every message goes to a folder as an .eml file (mail/mail_folder.h), the run-log entries
// the run would have written go to run-log.tsv there, and all database writes are held in one
// transaction that is rolled back at the end.
#pragma once

#include <string>

namespace tenvo {

class Database;

// Makes the folder ready for one dry run: creates it (with its parents) when it is missing and takes it
// by creating its run-log.tsv, so that two dry runs can never share it. False, with a one-line
// complaint, when it exists and is not an empty folder, or cannot be made.
bool prepare_dry_run_folder(const std::string& folder, std::string& error);
// Turns the rest of the process into a dry run into the prepared folder: the database writes are held
// and the run-log entries go to the folder; the run's mail goes there as perform_run is told.
// REQUIRES: no statement yet.
void start_dry_run(Database& db, const std::string& folder);
// Rolls back every database write of the dry run.
void end_dry_run(Database& db);

}  // namespace tenvo
