#include "run/dry_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "data/database.h"
#include "runlog/log_store.h"

namespace tenvo {

namespace {

constexpr char kRunLogFile[] = "run-log.tsv";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Removes the folders made, the deepest first; one that is no longer empty stays.
void remove_made(const std::vector<std::string>& made) {
  for (const std::string& folder : made) rmdir(folder.c_str());
}

}  // namespace

bool prepare_dry_run_folder(const std::string& folder, DryRunFolder& prepared, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code failure;
  const fs::path path(folder);
  prepared = DryRunFolder{folder, {}, 0};
  if (!fs::exists(path, failure)) {
    // Each missing folder from the top down, so that each one made is known and none is wider than 0700.
    std::vector<fs::path> missing;
    fs::path at = fs::absolute(path, failure).lexically_normal();
    if (!at.has_filename()) at = at.parent_path();
    while (!at.empty() && !fs::exists(at, failure) && at != at.parent_path()) {
      missing.push_back(at);
      at = at.parent_path();
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
      if (mkdir(at->c_str(), kFolderMode) != 0 && errno != EEXIST) {
        error = "não foi possível criar a pasta " + folder + ": " +
                std::error_code(errno, std::generic_category()).message();
        remove_made(prepared.made);
        return false;
      }
      prepared.made.insert(prepared.made.begin(), at->string());
    }
  }
  if (!fs::is_directory(path, failure)) {
    error = folder + " não é uma pasta";
    return false;
  }
  if (!fs::is_empty(path, failure) || failure) {
    error = "a pasta " + folder + " não está vazia (cada execução simulada precisa de uma pasta vazia)";
    return false;
  }
  struct stat status {};
  if (prepared.made.empty() && stat(folder.c_str(), &status) == 0) {
    prepared.found_mode = status.st_mode & 07777;
    chmod(folder.c_str(), kFolderMode);
  }
  // Created only if it does not exist: of two dry runs started on one empty folder, one gets it.
  const int file = open((path / kRunLogFile).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (file < 0) {
    error = "a pasta " + folder + " já está em uso por outra execução simulada";
    if (prepared.made.empty() && prepared.found_mode != 0) chmod(folder.c_str(), prepared.found_mode);
    remove_made(prepared.made);
    return false;
  }
  close(file);
  return true;
}

void start_dry_run(Database& db, const DryRunFolder& prepared) {
  // The .eml files, envelope.tsv and the print file are made by code that asks for no mode of its own.
  umask(0077);
  db.hold_writes((std::filesystem::path(prepared.path) / kRunLogFile).string());
}

void end_dry_run(Database& db) {
  db.discard_held_writes();
}

void undo_dry_run_folder(const DryRunFolder& prepared) {
  namespace fs = std::filesystem;
  std::error_code failure;
  // The folder was empty when the run took it: all it holds now is the run's.
  for (const fs::directory_entry& entry : fs::directory_iterator(prepared.path, failure)) {
    fs::remove_all(entry.path(), failure);
  }
  if (prepared.made.empty() && prepared.found_mode != 0) chmod(prepared.path.c_str(), prepared.found_mode);
  remove_made(prepared.made);
}

}  // namespace tenvo
