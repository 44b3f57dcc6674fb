/*
 * Hands out the handle given back last and creates one only when none is idle.
 */
#include "smtp/handle_pool.h"

#include "platform/curl_global.h"

namespace tenvo::smtp {

HandlePool::HandlePool() {
  ensure_curl_ready();
  share_ = curl_share_init();
  if (share_ != nullptr) curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HandlePool::~HandlePool() {
  // Handles go first, as libcurl refuses to free a share that one still uses.
  for (CURL* handle : idle_) curl_easy_cleanup(handle);
  if (share_ != nullptr) curl_share_cleanup(share_);
}

CURL* HandlePool::take() {
  if (!idle_.empty()) {
    CURL* handle = idle_.back();
    idle_.pop_back();
    return handle;
  }
  CURL* handle = curl_easy_init();
  if (handle != nullptr && share_ != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, share_);
  return handle;
}

void HandlePool::give_back(CURL* handle) {
  // The reset leaves the share attached, so take() sets it only on new handles.
  curl_easy_reset(handle);
  idle_.push_back(handle);
}

}  // namespace tenvo::smtp
