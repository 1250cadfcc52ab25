// The system's TLS roots as the HTTP client and the certificate check load
// them: a server of the test PKI verifies once its root is trusted, a
// self-signed one does not.
#include "platform/tls_roots.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <string>

#include "common/ossl/owners.h"
#include "support/authenticode/tools.h"
#include "support/pki.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

using rix::testing::pkiFile;

common::ossl::X509Ptr certificate(const std::string& name) {
  const std::vector<std::uint8_t> der = rix::testing::certificateDer(pkiFile(name));
  const unsigned char* p = der.data();
  return common::ossl::X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// X509_V_OK when `leaf` (with the intermediate) verifies as a server for
// "localhost" against the system's roots.
int verifyServer(const std::string& leaf) {
  const common::ossl::StorePtr store(X509_STORE_new());
  EXPECT_TRUE(addSystemTlsRoots(store.get()));
  const common::ossl::X509Ptr cert = certificate(leaf);
  const common::ossl::X509Ptr intermediate = certificate("intermediate.pem");
  STACK_OF(X509)* chain = sk_X509_new_null();
  sk_X509_push(chain, intermediate.get());
  const common::ossl::StoreCtxPtr ctx(X509_STORE_CTX_new());
  X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), chain);
  X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(ctx.get()), "localhost", 0);
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
  X509_verify_cert(ctx.get());
  const int error = X509_STORE_CTX_get_error(ctx.get());
  sk_X509_free(chain);
  return error;
}

TEST(SystemTlsRoots, ServersAreJudgedByWhatTheSystemTrusts) {
#ifdef _WIN32
  if (!rix::testing::trustTestRoot(pkiFile("root.pem"))) {
    GTEST_SKIP() << "the test root is not in this machine's root store";
  }
#else
  rix::testing::ScopedEnv env;
  rix::testing::TempDir dir;
  rix::testing::isolateTrust(env, dir, pkiFile("root.pem"));
#endif
  EXPECT_EQ(verifyServer("server.pem"), X509_V_OK);
  EXPECT_EQ(verifyServer("server-self-signed.pem"), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
}

}  // namespace
}  // namespace rix::platform
