// libcurl's process-wide set-up. libcurl asks for curl_global_init once per process before any other
// call, and it is not safe to repeat or undo while handles exist: that one call is the state kept here.
#pragma once

namespace tenvo {

// Sets libcurl up, once per process; later calls do nothing.
void ensure_curl_ready();

}  // namespace tenvo
