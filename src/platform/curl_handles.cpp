// The libcurl handles of a run, kept between mails with their caches.
#include "platform/curl_handles.h"

#include <vector>

namespace tenvo::smtp {

namespace {

// The handles a run keeps between mails. libcurl caches the CA store it built in a handle (its own
// multi handle), so a handle whose connection is closed is reset and kept for the next mail rather
// than freed; the share keeps TLS sessions, so that a later connection to the same server can resume
// one. Connections are never shared: each mail opens its own.
class Handles {
 public:
  static Handles& get() {
    static Handles handles;
    return handles;
  }

  // A handle with no options set, sharing the run's TLS sessions; null when there is no memory.
  CURL* take() {
    if (!idle_.empty()) {
      CURL* handle = idle_.back();
      idle_.pop_back();
      return handle;
    }
    CURL* handle = curl_easy_init();
    if (handle != nullptr && share_ != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, share_);
    return handle;
  }

  // Takes back a handle that holds no open connection; its options are forgotten, its caches kept.
  void give_back(CURL* handle) {
    curl_easy_reset(handle);
    idle_.push_back(handle);
  }

 private:
  Handles() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    if (share_ != nullptr) curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Handles() {
    for (CURL* handle : idle_) curl_easy_cleanup(handle);
    if (share_ != nullptr) curl_share_cleanup(share_);
  }

  CURLSH* share_ = nullptr;
  std::vector<CURL*> idle_;
};

}  // namespace

void ensure_curl_ready() {
  Handles::get();
}

CURL* take_handle() {
  return Handles::get().take();
}

void give_back_handle(CURL* handle) {
  Handles::get().give_back(handle);
}

}  // namespace tenvo::smtp
