#include "data/layer.h"

#include <cstdio>
#include <cstdlib>

#include "data/connection.h"

namespace tenvo {

namespace {

// With TENVO_DATA_STATS set, the counters go to standard error when the process ends, so that a
// measurement can see what a run cost the database without a tracing proxy in between.
void print_counters() {
  const DataCounters& counters = data_counters();
  std::fprintf(stderr, "tenvo-data: executes=%ld commits=%ld prepares=%ld round_trips=%ld\n",
               counters.executes, counters.commits, counters.prepares, pg::Connection::total_round_trips());
}

}  // namespace

LayerState& layer() {
  static LayerState state;
  // Registered once the state exists, so the report runs before the state is destroyed.
  static const bool reporting = [] {
    const char* stats = std::getenv("TENVO_DATA_STATS");
    const bool wanted = stats != nullptr && *stats != '\0';
    if (wanted) std::atexit(print_counters);
    return wanted;
  }();
  (void)reporting;
  return state;
}

pg::Connection& connection_or_abort() {
  pg::Connection* connection = current_connection();
  if (connection == nullptr) invalid_handle_error(connection_handle());
  return *connection;
}

const DataCounters& data_counters() {
  return layer().counters;
}

}  // namespace tenvo
