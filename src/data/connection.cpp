#include "data/connection.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "data/database_error.h"
#include "platform/pg.h"

namespace tenvo {

namespace {

struct DataStore {
  bool connected = false;
  std::unique_ptr<pg::Connection> connection;
  long generation = 0;
  std::string test_conninfo;
};

DataStore& store() {
  static DataStore instance;
  return instance;
}

constexpr int kDefaultAnswerSeconds = 300;
constexpr int kLongestAnswerSeconds = 86400;
constexpr int kConnectSeconds = 30;

// The seconds the database may take to answer before the run ends (set_database_answer_time).
int& answer_seconds_setting() {
  static int seconds = kDefaultAnswerSeconds;
  return seconds;
}

int answer_seconds() { return answer_seconds_setting(); }

// A password file path that can never exist (/dev/null is no directory): libpq then reads no password
// file, silently.
constexpr char kNoPasswordFile[] = "/dev/null/none";

// Keyword values of the data store. Values are passed as keywords, never spliced into a connection
// string, so a password holding blanks or quotes cannot add settings. Dates come back in ISO form and
// text as UTF-8 whatever the server's defaults. Without use_password_file the default credentials of the
// password file are left out: only the declared values (and given credentials) count. A server that
// stops answering is found within the answer time: TCP keepalives probe an idle connection, and data
// left unacknowledged that long ends it.
std::vector<std::pair<std::string, std::string>> keywords(bool with_credentials, const std::string& user,
                                                          const std::string& password, bool use_password_file,
                                                          int answer_time, bool& expand) {
  std::vector<std::pair<std::string, std::string>> values;
  // Room for every keyword at once: a growing vector would leave a copy of the password behind.
  values.reserve(12);
  expand = false;
  if (!store().test_conninfo.empty()) {
    values.emplace_back("dbname", store().test_conninfo);
    expand = true;
  } else {
    values.emplace_back("service", kDataSourceName);
    values.emplace_back("dbname", kDatabaseName);
  }
  if (with_credentials) {
    values.emplace_back("user", user);
    values.emplace_back("password", password);
  }
  if (!use_password_file) values.emplace_back("passfile", kNoPasswordFile);
  values.emplace_back("client_encoding", "UTF8");
  values.emplace_back("options", "-c DateStyle=ISO");
  values.emplace_back("application_name", "tenvo");
  values.emplace_back("connect_timeout", std::to_string(std::min(kConnectSeconds, answer_time)));
  values.emplace_back("keepalives", "1");
  values.emplace_back("keepalives_idle", "60");
  values.emplace_back("keepalives_interval", "10");
  values.emplace_back("keepalives_count", "6");
  values.emplace_back("tcp_user_timeout", std::to_string(answer_time * 1000LL));
  return values;
}

}  // namespace

bool is_connected() { return store().connected; }

int connection_handle() { return store().connection ? 1 : -1; }

pg::Connection* current_connection() { return store().connection.get(); }

long connection_generation() { return store().generation; }

namespace {

bool open_with(const std::vector<std::pair<std::string, std::string>>& values, bool expand, int answer_time,
               pg::Error& error) {
  auto connection = pg::Connection::open(values, expand, error);
  if (!connection) return false;
  connection->set_answer_limit(answer_time);
  // An SQL_ASCII database keeps whatever bytes were written into it, and its server refuses to hand over
  // those that are not valid in the client's encoding: there text travels as bytes both ways, and the
  // statement layer reads them.
  if (connection->server_encoding() == "SQL_ASCII" &&
      !connection->run("SET client_encoding TO 'SQL_ASCII'", error)) {
    return false;
  }
  store().connection = std::move(connection);
  store().connected = true;
  ++store().generation;
  return true;
}

}  // namespace

bool datastore_open(bool with_credentials, const std::string& user, const std::string& password,
                    pg::Error& error) {
  bool expand = false;
  const int answer_time = answer_seconds();
  // Given credentials are used alone: an empty password must not fall back to the password file.
  auto values = keywords(with_credentials, user, password, !with_credentials, answer_time, expand);
  const bool opened = open_with(values, expand, answer_time, error);
  for (auto& [key, value] : values) {
    if (key == "password") wipe(value);
  }
  return opened;
}

bool datastore_open_declared(pg::Error& error) {
  bool expand = false;
  const int answer_time = answer_seconds();
  const auto values = keywords(false, "", "", false, answer_time, expand);
  return open_with(values, expand, answer_time, error);
}

void set_database_answer_time(int seconds) {
  answer_seconds_setting() = seconds > 0 ? std::min(seconds, kLongestAnswerSeconds) : kDefaultAnswerSeconds;
}

void datastore_close() { store().connection.reset(); }

void datastore_shutdown() {
  store().connection.reset();
  store().connected = false;
  ++store().generation;
}

void connect_on_first_use() {
  if (store().connected) return;
  store().connected = true;
  pg::Error error;
  if (!datastore_open(false, "", "", error)) {
    fatal_database_error(kFatalNoNativeCode, error.message + " SQLState:" + error.state);
  }
}

void set_database_for_tests(const std::string& conninfo) {
  datastore_shutdown();
  store().test_conninfo = conninfo;
}

}  // namespace tenvo
