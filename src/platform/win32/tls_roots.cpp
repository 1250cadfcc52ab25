#include "platform/tls_roots.h"

#include <memory>
#include <vector>

// Before the system's headers: wincrypt.h defines names OpenSSL's headers use.
#include "common/ossl/owners.h"

#include <windows.h>
#include <wincrypt.h>

namespace rix::platform {

namespace {

// The certificates of the system's root store, decoded once: the store is
// read for the first connection and kept for the process's life.
const std::vector<common::ossl::X509Ptr>& systemRoots() {
  static const std::vector<common::ossl::X509Ptr> roots = [] {
    std::vector<common::ossl::X509Ptr> out;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr) return out;
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
         cert = CertEnumCertificatesInStore(store, cert)) {
      const unsigned char* der = cert->pbCertEncoded;
      if (common::ossl::X509Ptr x509(d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded))); x509) {
        out.push_back(std::move(x509));
      }
    }
    CertCloseStore(store, 0);
    return out;
  }();
  return roots;
}

}  // namespace

bool addSystemTlsRoots(X509_STORE* store) {
  bool added = false;
  for (const common::ossl::X509Ptr& root : systemRoots()) {
    // A root already present (the same certificate twice) is no error.
    if (X509_STORE_add_cert(store, root.get()) == 1) added = true;
  }
  return added;
}

}  // namespace rix::platform
