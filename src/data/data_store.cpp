#include "data/data_store.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/text.h"
#include "data/database_error.h"
#include "platform/console.h"

namespace tenvo {

namespace {

constexpr int kConnectSeconds = 30;

// A password file path that can never exist (/dev/null is no directory): libpq then reads no password
// file, silently.
constexpr char kNoPasswordFile[] = "/dev/null/none";

// Keyword values of the data store. Values are passed as keywords, never spliced into a connection
// string, so a password holding blanks or quotes cannot add settings. Dates come back in ISO form and
// text as UTF-8 whatever the server's defaults. Without use_password_file the default credentials of the
// password file are left out: only the declared values (and given credentials) count. A server that
// stops answering is found within the answer time: TCP keepalives probe an idle connection, and data
// left unacknowledged that long ends it.
std::vector<std::pair<std::string, std::string>> keywords(const std::string& conninfo, bool with_credentials,
                                                          const std::string& user,
                                                          const std::string& password, bool use_password_file,
                                                          int answer_time, bool& expand) {
  std::vector<std::pair<std::string, std::string>> values;
  // Room for every keyword at once: a growing vector would leave a copy of the password behind.
  values.reserve(12);
  expand = false;
  if (!conninfo.empty()) {
    values.emplace_back("dbname", conninfo);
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

DataStore::DataStore(std::string conninfo, EventLoop& loop, Console& notices, int answer_seconds)
    : conninfo_(std::move(conninfo)), loop_(loop), notices_(notices) {
  set_answer_time(answer_seconds);
}

void DataStore::set_answer_time(int answer_seconds) {
  answer_seconds_ =
      answer_seconds > 0 ? std::min(answer_seconds, kLongestAnswerSeconds) : kDefaultAnswerSeconds;
}

pg::Connection& DataStore::connection_or_abort() {
  if (!connection_) fail_invalid_handle();
  return *connection_;
}

bool DataStore::open_with(const std::vector<std::pair<std::string, std::string>>& values, bool expand,
                          pg::Error& error) {
  Console& notices = notices_;
  // A warning of the server (a deprecation) as a warning, the rest (a trigger's RAISE NOTICE) as
  // information.
  const auto show = [&notices](const std::string& line, bool warning) {
    if (warning) {
      notices.message_line(line);
    } else {
      notices.info_line(line);
    }
  };
  auto connection = pg::Connection::open(values, expand, loop_, show, error);
  if (!connection) return false;
  connection->set_answer_limit(answer_seconds_);
  // An SQL_ASCII database keeps whatever bytes were written into it, and its server refuses to hand over
  // those that are not valid in the client's encoding: there text travels as bytes both ways, and the
  // statement layer reads them.
  if (connection->server_encoding() == "SQL_ASCII" &&
      !connection->run("SET client_encoding TO 'SQL_ASCII'", error)) {
    earlier_round_trips_ += connection->round_trips();
    return false;
  }
  drop_connection();
  connection_ = std::move(connection);
  connected_ = true;
  ++generation_;
  return true;
}

bool DataStore::open(bool with_credentials, const std::string& user, const std::string& password,
                     pg::Error& error) {
  bool expand = false;
  // Given credentials are used alone: an empty password must not fall back to the password file.
  auto values =
      keywords(conninfo_, with_credentials, user, password, !with_credentials, answer_seconds_, expand);
  const bool opened = open_with(values, expand, error);
  for (auto& [key, value] : values) {
    if (key == "password") wipe(value);
  }
  return opened;
}

bool DataStore::open_declared(pg::Error& error) {
  bool expand = false;
  const auto values = keywords(conninfo_, false, "", "", false, answer_seconds_, expand);
  return open_with(values, expand, error);
}

void DataStore::drop_connection() {
  if (connection_) earlier_round_trips_ += connection_->round_trips();
  connection_.reset();
}

void DataStore::close() {
  drop_connection();
}

void DataStore::shut_down() {
  drop_connection();
  connected_ = false;
  ++generation_;
}

void DataStore::connect_on_first_use() {
  if (connected_) return;
  connected_ = true;
  pg::Error error;
  if (!open(false, "", "", error)) fail(kFatalNoNativeCode, error.message + " SQLState:" + error.state);
}

void DataStore::fail(int code, const std::string& text) {
  if (connected_) shut_down();
  throw FatalDatabaseError(fatal_box_text(code, text));
}

void DataStore::fail_invalid_handle() {
  const int shown = handle();
  if (connected_) shut_down();
  throw FatalDatabaseError(invalid_handle_box_text(shown));
}

long DataStore::round_trips() const {
  return earlier_round_trips_ + (connection_ ? connection_->round_trips() : 0);
}

}  // namespace tenvo
