// The one database connection of a run: the data store "Default" and its connection values (the libpq
// service "dp_lumbra_prd", or a connection string given instead), connect on first use with the default
// credentials, and the open/close steps the settings-file login needs.
#pragma once

#include <memory>
#include <string>

#include "data/data_counters.h"
#include "pg/connection.h"

namespace tenvo {

class Console;
class EventLoop;

// Data source (libpq service) and database of the data store "Default".
inline constexpr char kDataSourceName[] = "dp_lumbra_prd";
inline constexpr char kDatabaseName[] = "lumbra_prd";

// Seconds the database may take to answer when the installation does not say, and the most that counts.
inline constexpr int kDefaultAnswerSeconds = 300;
inline constexpr int kLongestAnswerSeconds = 86400;

class DataStore {
 public:
  // conninfo: a connection string that replaces the service (empty: the service). answer_seconds: how
  // long the database may take to answer a statement (and, up to 30, to connect) before the run ends as
  // a fatal database error; 0 or less is the default, and at most a day counts. Notices of the server
  // go to `notices` as message lines.
  DataStore(std::string conninfo, EventLoop& loop, Console& notices, int answer_seconds);
  DataStore(const DataStore&) = delete;
  DataStore& operator=(const DataStore&) = delete;

  // True from connect on first use (or a successful login) until the store is shut down.
  bool is_connected() const { return connected_; }
  // 1 while a connection is open, -1 while there is none.
  int handle() const { return connection_ ? 1 : -1; }
  // Connects with the default credentials when nothing is connected yet; a failure is fatal.
  void connect_on_first_use();
  // The open connection, or nullptr.
  pg::Connection* connection() { return connection_.get(); }
  // The open connection; the invalid-handle fatal error when there is none.
  pg::Connection& connection_or_abort();
  // Increases with every new connection, so prepared statements of an old connection are not reused.
  long generation() const { return generation_; }

  // Opens the store's connection with its declared values alone (the default credentials) or with the
  // given user and password. On success the program counts as connected. False and error on failure.
  bool open(bool with_credentials, const std::string& user, const std::string& password, pg::Error& error);
  // Opens the store's connection with its declared values alone: the service entry and the database
  // name, without the default credentials of the password file (the connect step's first opening).
  bool open_declared(pg::Error& error);
  // The answer time (as the constructor takes it) of the connections opened from now on.
  void set_answer_time(int answer_seconds);
  // Closes the connection; the program stays connected until it is opened again or shut down.
  void close();
  // Closes the connection without committing; the program is no longer connected.
  void shut_down();

  // Shuts the store down (nothing met on the way up can reach the server, so what was not committed
  // is lost) and throws the fatal database error with the box for code and text.
  [[noreturn]] void fail(int code, const std::string& text);
  // The same with the invalid-handle box.
  [[noreturn]] void fail_invalid_handle();

  // Server round trips of every connection the store has opened.
  long round_trips() const;
  // The statement layer's counters.
  DataCounters& counters() { return counters_; }
  const DataCounters& counters() const { return counters_; }

 private:
  bool open_with(const std::vector<std::pair<std::string, std::string>>& values, bool expand,
                 pg::Error& error);
  // Closes the connection, keeping its round trips in the count.
  void drop_connection();

  std::string conninfo_;
  EventLoop& loop_;
  Console& notices_;
  int answer_seconds_;
  bool connected_ = false;
  std::unique_ptr<pg::Connection> connection_;
  long generation_ = 0;
  long earlier_round_trips_ = 0;
  DataCounters counters_;
};

}  // namespace tenvo
