#include "platform/libcurl.h"

#include "platform/shared_library.h"
#include "platform/tls_roots.h"

namespace rix::platform {

const CurlApi& Curl() {
  static const CurlApi api = [] {
    CurlApi table{};
#ifdef SYNC_CURL_FILE
    const auto library = SharedLibrary::Require(SYNC_CURL_FILE);
#define SYNC_CURL_RESOLVE(name) table.name = library.require<decltype(table.name)>("curl_" #name);
    SYNC_LIBCURL_FUNCTIONS(SYNC_CURL_RESOLVE)
#undef SYNC_CURL_RESOLVE
    table.ssl_ctx_use_system_roots =
        library.require<decltype(table.ssl_ctx_use_system_roots)>("SSL_CTX_set_default_verify_paths");
#else  // linked into the program, with its TLS library
#define SYNC_CURL_RESOLVE(name) table.name = &::curl_##name;
    SYNC_LIBCURL_FUNCTIONS(SYNC_CURL_RESOLVE)
#undef SYNC_CURL_RESOLVE
    table.ssl_ctx_use_system_roots = [](SSL_CTX* context) {
      return addSystemTlsRoots(SSL_CTX_get_cert_store(context)) ? 1 : 0;
    };
#endif
    // Before any handle exists, and once: libcurl's global set-up is not
    // thread-safe, the static's initialisation is.
    table.global_init(CURL_GLOBAL_DEFAULT);
    return table;
  }();
  return api;
}

}  // namespace rix::platform
