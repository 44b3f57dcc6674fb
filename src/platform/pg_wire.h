// Inside the PostgreSQL adapter only: the libpq steps that the connection's synchronous calls and its
// queue of pending answers share.
#pragma once

#include <libpq-fe.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/pg.h"

namespace tenvo::pg::wire {

inline PGconn* as_conn(void* p) {
  return static_cast<PGconn*>(p);
}
// One more server round trip of this connection and of the process.
void count_round_trip(long& connection_trips);
// Fills error from a failed result, or from the connection when there is no result.
void describe(PGconn* conn, PGresult* result, Error& error);
// Copies a successful result into rows and releases it; false and error (result released) on failure.
bool take_result(PGconn* conn, PGresult* result, Rows& rows, Error& error);
// PQgetResult, waiting for the answer for at most the connection's answer limit.
PGresult* next_result(PGconn* conn);
// Sends a prepared statement in pipeline mode, entering it first when it is off, without waiting.
bool send_pipelined(PGconn* conn, const std::string& name,
                    const std::vector<std::optional<std::string>>& values);

}  // namespace tenvo::pg::wire
