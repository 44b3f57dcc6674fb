// The dry run: the whole run as usual, except that no mail leaves the machine and the database ends the
// run unchanged. Every message goes to a folder as an .eml file (mail/mail_folder.h), the run-log entries
// the run would have written go to run-log.tsv there, and all database writes are held in one
// transaction that is rolled back at the end. The folder and its files are the account's alone (the
// letters hold the borrowers' names, addresses and loans), and a dry run that fails leaves the folder as
// it found it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tenvo {

class Database;

// The folder of one dry run, as prepare_dry_run_folder took it.
struct DryRunFolder {
  std::string path;
  std::vector<std::string> made;  // the folders it created, the deepest first
  mode_t found_mode = 0;          // the mode of a folder that was there already (made empty)
};

// Makes the folder ready for one dry run: creates it (with its parents, mode 0700) when it is missing,
// or makes an existing empty one mode 0700, and takes it by creating its run-log.tsv (mode 0600), so
// that two dry runs can never share it. False, with a one-line complaint and nothing changed, when it
// exists and is not an empty folder, or cannot be made.
bool prepare_dry_run_folder(const std::string& folder, DryRunFolder& prepared, std::string& error);
// Turns the rest of the process into a dry run into the prepared folder: the database writes are held
// and the run-log entries go to the folder; the run's mail goes there as perform_run is told. Every
// file the process creates from here on is mode 0600 at most. REQUIRES: no statement yet.
void start_dry_run(Database& db, const DryRunFolder& prepared);
// Rolls back every database write of the dry run.
void end_dry_run(Database& db);
// After a dry run that failed: removes everything in the folder and the folders prepare made, and puts
// back the mode of a folder that was there, so that the same command can be given again.
void undo_dry_run_folder(const DryRunFolder& prepared);

}  // namespace tenvo
