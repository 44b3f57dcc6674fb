// The libcurl handles of a run. libcurl caches the CA store it built inside a handle, so handles whose
// connection is closed are reset and kept for the next mail; one share keeps TLS sessions so that later
// connections can resume them. Connections are never shared: each mail opens its own.
#pragma once

#include <curl/curl.h>

namespace tenvo::smtp {

// Sets up libcurl, once; take_handle() does it too.
void ensure_curl_ready();
// A handle with no options set, sharing the run's TLS sessions; null when there is no memory. Sets up
// libcurl at the first call.
CURL* take_handle();
// Takes back a handle that holds no open connection: its options are forgotten, its caches kept.
void give_back_handle(CURL* handle);

}  // namespace tenvo::smtp
