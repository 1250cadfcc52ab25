#include "common/cose/trust_store.h"

#include <openssl/x509_vfy.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/cose/ossl.h"
#include "platform/environment.h"

namespace rix::common::cose {

using errors::fail;
namespace {

// Where the roots come from: the two variables as they stand.
struct Source {
  std::optional<std::string> file;
  std::optional<std::string> dir;

  bool operator==(const Source&) const = default;
};

Source currentSource() {
  return {platform::Getenv(X509_get_default_cert_file_env()), platform::Getenv(X509_get_default_cert_dir_env())};
}

// The default file, read whole, and the hashed directory, searched per
// issuer. OpenSSL's own default paths add a store lookup over the same
// directory, which lists the whole directory at every miss and finds
// nothing the hashed lookup does not.
Result<ossl::StorePtr> loadRoots() {
  ossl::StorePtr store(X509_STORE_new());
  if (!store) return fail(opensslError("out of memory"));
  if (X509_LOOKUP* file = X509_STORE_add_lookup(store.get(), X509_LOOKUP_file())) {
    X509_LOOKUP_load_file(file, nullptr, X509_FILETYPE_DEFAULT);
  }
  if (X509_LOOKUP* dir = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir())) {
    X509_LOOKUP_add_dir(dir, nullptr, X509_FILETYPE_DEFAULT);
  }
  // A missing file or directory leaves the store without its roots.
  opensslError("");
  return store;
}

ossl::StorePtr share(X509_STORE* store) {
  X509_STORE_up_ref(store);
  return ossl::StorePtr(store);
}

struct Cache {
  std::mutex mutex;
  std::optional<Source> source;
  ossl::StorePtr store;
  uint64_t generation = 0;
};

Cache& cache() {
  // Never destroyed: OpenSSL's own clean-up at exit may run before it.
  static Cache* const instance = new Cache;
  return *instance;
}

}  // namespace

Result<TrustedRoots> trustedRoots() {
  Source source = currentSource();
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (!c.store || c.source != source) {
    ASSIGN_OR_RETURN(c.store, loadRoots());
    c.source = std::move(source);
    ++c.generation;
  }
  return TrustedRoots{share(c.store.get()), c.generation};
}

}  // namespace rix::common::cose
