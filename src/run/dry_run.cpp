#include "run/dry_run.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "data/database.h"
#include "runlog/log_store.h"

namespace tenvo {

namespace {

constexpr char kRunLogFile[] = "run-log.tsv";

}  // namespace

bool prepare_dry_run_folder(const std::string& folder, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code failure;
  const fs::path path(folder);
  if (!fs::exists(path, failure)) {
    fs::create_directories(path, failure);
    if (failure) {
      error = "não foi possível criar a pasta " + folder + ": " + failure.message();
      return false;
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
  // Created only if it does not exist: of two dry runs started on one empty folder, one gets it.
  std::FILE* file = std::fopen((path / kRunLogFile).c_str(), "wx");
  if (file == nullptr) {
    error = "a pasta " + folder + " já está em uso por outra execução simulada";
    return false;
  }
  std::fclose(file);
  return true;
}

void start_dry_run(Database& db, const std::string& folder) {
  db.hold_writes((std::filesystem::path(folder) / kRunLogFile).string());
}

void end_dry_run(Database& db) {
  db.discard_held_writes();
}

}  // namespace tenvo
