// One owner type per libcurl handle this package holds.
#pragma once

#include <memory>

#include "platform/libcurl.h"

namespace rix::common::http::internal {

// libcurl is opened on first use, so its cleanup functions are reached
// through the table rather than named as template arguments.
template <auto Member>
struct CurlDeleter {
  template <typename T>
  void operator()(T* p) const { (platform::Curl().*Member)(p); }
};

using EasyPtr = std::unique_ptr<CURL, CurlDeleter<&platform::CurlApi::easy_cleanup>>;
using MultiPtr = std::unique_ptr<CURLM, CurlDeleter<&platform::CurlApi::multi_cleanup>>;
using SharePtr = std::unique_ptr<CURLSH, CurlDeleter<&platform::CurlApi::share_cleanup>>;
using SlistPtr = std::unique_ptr<curl_slist, CurlDeleter<&platform::CurlApi::slist_free_all>>;

// Appends a line to a list; false when libcurl has no memory for it (the
// list is then as it was).
inline bool append(SlistPtr& list, const char* line) {
  curl_slist* grown = platform::Curl().slist_append(list.get(), line);
  if (grown == nullptr) return false;
  (void)list.release();  // `grown` is the same list, or a new one for an empty list
  list.reset(grown);
  return true;
}

}  // namespace rix::common::http::internal
