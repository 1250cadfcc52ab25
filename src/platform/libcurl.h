// libcurl, opened on first use (platform/shared_library.h). Every call into
// it goes through this table: `Curl().easy_setopt(handle, ...)`. The table
// lives here because both the HTTP client and the signature checker's
// revocation fetch use it.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

namespace rix::platform {

#define SYNC_LIBCURL_FUNCTIONS(X) \
  X(global_init)                  \
  X(easy_init)                    \
  X(easy_cleanup)                 \
  X(easy_setopt)                  \
  X(easy_getinfo)                 \
  X(easy_perform)                 \
  X(easy_pause)                   \
  X(easy_strerror)                \
  X(multi_init)                   \
  X(multi_cleanup)                \
  X(multi_add_handle)             \
  X(multi_remove_handle)          \
  X(multi_perform)                \
  X(multi_poll)                   \
  X(multi_wakeup)                 \
  X(multi_info_read)              \
  X(multi_strerror)               \
  X(share_init)                   \
  X(share_cleanup)                \
  X(share_setopt)                 \
  X(slist_append)                 \
  X(slist_free_all)

struct CurlApi {
#define SYNC_CURL_MEMBER(name) decltype(&::curl_##name) name;
  SYNC_LIBCURL_FUNCTIONS(SYNC_CURL_MEMBER)
#undef SYNC_CURL_MEMBER
  // Makes a TLS context libcurl hands out trust the system's roots
  // (platform/tls_roots.h): with the functions of the TLS library libcurl
  // loaded, as the context belongs to that copy and only its own functions
  // may touch it. 1 on success.
  int (*ssl_ctx_use_system_roots)(SSL_CTX*);
};

// The table, filled when first asked for; libcurl's global state is
// initialised then too. A missing libcurl ends the process with status 127.
const CurlApi& Curl();

}  // namespace rix::platform
