// The connect step: opens the data store with its declared values, closes it, and opens it again as the
// user of the settings file. The password travels only as a connection keyword: it is never shown,
// logged or put into an error text.
#include "run/connect_step.h"

#include <string>

#include "common/text.h"
#include "data/database.h"
#include "platform/console.h"
#include "settings/credential_cipher.h"

namespace tenvo {

namespace {

// The stored form deciphers by a public rule, so it is wiped as the plain value is.
std::string deciphered(std::string& stored) {
  std::string plain;
  WipeAtExit wipe_stored{stored};
  WipeAtExit wipe_plain{plain};
  apply_credential_cipher(stored, "D", plain);
  return trim(plain);
}

}  // namespace

void log_in_to_database(Database& db, DatabaseLogin& login, int& connection_error) {
  const std::string user = deciphered(login.stored_user);
  std::string password = deciphered(login.stored_password);
  // Gone once the login is done: nothing later needs it, and no core or swap should find it.
  WipeAtExit wipe_password{password};

  // A failed first opening leaves the program unconnected, so the next statement connects on first use;
  // a failed second opening leaves it connected without a connection, so the next statement fails.
  pg::Error error;
  DataStore& store = db.store();
  if (store.connection() == nullptr && !store.open_declared(error)) {
    connection_error = 2;
  } else {
    store.close();
    connection_error = store.open(true, user, password, error) ? 0 : -1;
  }

  if (connection_error != 0) {
    db.console().error_box("Falha na conexão com o banco de dados. O codigo da conexao é " +
                           right_aligned(connection_error, 4));
  }
}

}  // namespace tenvo
