// One owner type per libcurl handle this package holds.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace rix::common::http::internal {

template <auto Free>
struct CurlDeleter {
  template <typename T>
  void operator()(T* p) const { Free(p); }
};

using EasyPtr = std::unique_ptr<CURL, CurlDeleter<curl_easy_cleanup>>;
using MultiPtr = std::unique_ptr<CURLM, CurlDeleter<curl_multi_cleanup>>;
using SharePtr = std::unique_ptr<CURLSH, CurlDeleter<curl_share_cleanup>>;
using SlistPtr = std::unique_ptr<curl_slist, CurlDeleter<curl_slist_free_all>>;

// Appends a line to a list; false when libcurl has no memory for it (the
// list is then as it was).
inline bool append(SlistPtr& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) return false;
  (void)list.release();  // `grown` is the same list, or a new one for an empty list
  list.reset(grown);
  return true;
}

}  // namespace rix::common::http::internal
