#include "common/cose/parsed_certificates.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "common/cose/ossl.h"

namespace rix::common::cose {

using errors::fail;
namespace {

// Enough for every chain a release signs with; the bounds only keep hostile
// input from growing the process without end.
constexpr size_t kMaxCertificates = 64;
constexpr size_t kMaxCertificateBytes = 16 * 1024;

// Orders DER encodings; looks one up by a span of the input, uncopied.
struct BytesLess {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }
};

struct Cache {
  std::mutex mutex;
  std::map<std::vector<uint8_t>, ossl::X509Ptr, BytesLess> certificates;
};

Cache& cache() {
  // Never destroyed: OpenSSL's own clean-up at exit may run before it.
  static Cache* const instance = new Cache;
  return *instance;
}

ossl::X509Ptr share(X509* cert) {
  X509_up_ref(cert);
  return ossl::X509Ptr(cert);
}

}  // namespace

Result<ossl::X509Ptr> parseCertificate(std::span<const uint8_t> der) {
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    if (auto it = c.certificates.find(der); it != c.certificates.end()) return share(it->second.get());
  }
  const unsigned char* p = der.data();
  ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return fail(opensslError("malformed certificate"));
  if (p != der.data() + der.size()) return fail("trailing data after certificate");
  if (der.size() > kMaxCertificateBytes) return cert;
  std::lock_guard lock(c.mutex);
  if (c.certificates.size() >= kMaxCertificates) c.certificates.clear();
  c.certificates.emplace(std::vector<uint8_t>(der.begin(), der.end()), share(cert.get()));
  return cert;
}

}  // namespace rix::common::cose
