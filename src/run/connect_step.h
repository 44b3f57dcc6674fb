// The connect step: logs in to the suite's database with the enciphered user name and password of the
// settings file.
// Suite procedures carried here: PGSP014 log_in_to_database.
#pragma once

#include "settings/setting_registry.h"

namespace tenvo {

class Database;

// 0 connected with the settings-file credentials; -1 that login failed; 2 the data store could not be
// opened with its declared values. Shows the error box on the database's console itself on failure.
// The login's stored forms are wiped once they are deciphered.
void log_in_to_database(Database& db, DatabaseLogin& login, int& connection_error);

}  // namespace tenvo
