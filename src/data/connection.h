// The one database connection of a run: the data store "Default" and its connection values, connect on
// first use with the default credentials, and the open/close steps the settings-file login needs.
// The libpq service "dp_lumbra_prd" names the server; the database is always lumbra_prd.
#pragma once

#include <string>

namespace tenvo {

namespace pg {
class Connection;
struct Error;
}  // namespace pg

// Data source (libpq service) and database of the data store "Default".
inline constexpr char kDataSourceName[] = "dp_lumbra_prd";
inline constexpr char kDatabaseName[] = "lumbra_prd";

// True from connect on first use (or a successful login) until the data layer is shut down.
bool is_connected();
// 1 while a connection is open, -1 while there is none.
int connection_handle();
// Connects with the default credentials when nothing is connected yet; a failure is a fatal database error.
void connect_on_first_use();

// Opens the data store's connection with its declared values alone (the default credentials) or with
// the given user and password. On success the program counts as connected. False and error on failure.
bool datastore_open(bool with_credentials, const std::string& user, const std::string& password,
                    pg::Error& error);
// Opens the data store's connection with its declared values alone: the service entry and the database
// name, without the default credentials of the password file (the connect step's first opening). On
// success the program counts as connected. False and error on failure.
bool datastore_open_declared(pg::Error& error);
// The seconds the database may take to answer a statement (and, up to 30, to connect) before the run
// ends as a fatal database error; applies to connections opened after the call. Default: 300; a value
// of 0 or less keeps the default, and at most a day counts.
void set_database_answer_time(int seconds);
// Closes the data store's connection; the program stays connected until it is opened again or shut down.
void datastore_close();
// Closes the connection without committing and forgets everything; the program is no longer connected.
void datastore_shutdown();

// The open connection, or nullptr. For the statement layer only.
pg::Connection* current_connection();
// Increases with every new connection, so prepared statements of an old connection are not reused.
long connection_generation();

// Points the data store at another database (a connection string), for tests that run procedures in
// process against a database of their own. An empty text restores the service.
void set_database_for_tests(const std::string& conninfo);

}  // namespace tenvo
