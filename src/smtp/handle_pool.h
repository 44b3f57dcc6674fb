// The libcurl handles of a run. libcurl caches the CA store it built inside a handle, so handles whose
// connection is closed are reset and kept for the next mail; one share keeps TLS sessions so that later
// connections can resume them. Connections are never shared: each mail opens its own.
#pragma once

#include <curl/curl.h>

#include <vector>

namespace tenvo::smtp {

class HandlePool {
 public:
  // Sets libcurl up when it is not yet.
  HandlePool();
  // Frees the handles kept and the share. REQUIRES: no handle taken is still in use.
  ~HandlePool();
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;

  // A handle with no options set, sharing the run's TLS sessions; null when there is no memory.
  CURL* take();
  // Takes back a handle that holds no open connection: its options are forgotten, its caches kept.
  void give_back(CURL* handle);

 private:
  CURLSH* share_ = nullptr;
  std::vector<CURL*> idle_;
};

}  // namespace tenvo::smtp
