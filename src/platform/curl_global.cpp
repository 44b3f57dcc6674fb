#include "platform/curl_global.h"

#include <curl/curl.h>

namespace tenvo {

void ensure_curl_ready() {
  // libcurl's own global state: set up at the first call, left to the process's end.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

}  // namespace tenvo
