// The chain side of Authenticode: path building to the trust store, the
// code-signing usage and revocation, reported with the trust error the
// Windows policy gives for the most serious fault of the chain.
#include <openssl/x509v3.h>

#include "platform/authenticode_chain_faults.h"
#include "platform/posix/authenticode_internal.h"

namespace rix::platform::posix::authenticode {
namespace {

using namespace chain;  // the fault bits

unsigned faultOf(int error) {
  switch (error) {
    case X509_V_OK: return 0;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return kBadCertSignature;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
      return kUntrustedRoot;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return kPartialChain;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return kNotTimeValid;
    case X509_V_ERR_INVALID_PURPOSE:
      return kWrongUsage;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
      return kCriticalExtension;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
      return kBasicConstraints;
    default:
      return kOther;
  }
}

// Collects every fault of the path instead of stopping at the first, so the
// verdict can follow the precedence above.
int collectFaults(int ok, X509_STORE_CTX* ctx) {
  if (!ok) {
    auto* faults = static_cast<unsigned*>(X509_STORE_CTX_get_app_data(ctx));
    *faults |= faultOf(X509_STORE_CTX_get_error(ctx));
  }
  return 1;
}

// Windows reads the extended key usage of every certificate of the chain
// as a restriction: one that names usages must name the usage asked for
// (an XKU_ bit). A certificate without the extension allows every usage.
bool allowsUsage(STACK_OF(X509) * chain, std::uint32_t usage) {
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    X509* cert = sk_X509_value(chain, i);
    if ((X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) == 0) continue;
    if ((X509_get_extended_key_usage(cert) & usage) == 0) return false;
  }
  return true;
}

// Builds the chain of `leaf` from `untrusted` to the trust store and
// collects its faults at `at` (else now) for `usage`, with revocation per
// `params`.
Result<unsigned> chainFaults(X509* leaf, STACK_OF(X509) * untrusted, std::optional<std::time_t> at,
                             std::uint32_t usage, const TrustParams& params) {
  StorePtr store(X509_STORE_new());
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  // The default paths honour SSL_CERT_FILE and SSL_CERT_DIR at each call.
  if (!store || !ctx || X509_STORE_set_default_paths(store.get()) != 1) return refuse(kTrustESystemError);
  if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf, untrusted) != 1) return refuse(kTrustESystemError);
  if (at) X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), *at);
  unsigned faults = 0;
  X509_STORE_CTX_set_app_data(ctx.get(), &faults);
  X509_STORE_CTX_set_verify_cb(ctx.get(), collectFaults);
  if (X509_verify_cert(ctx.get()) != 1) faults |= kOther;

  X509StackPtr chain(X509_STORE_CTX_get1_chain(ctx.get()));
  if (!chain) return faults | kPartialChain;
  if (!allowsUsage(chain.get(), usage)) faults |= kWrongUsage;

  // Revocation is asked of a chain that is otherwise sound: its
  // distribution points are then vouched for by a trusted issuer. Only
  // cache-only retrieval keeps the check off the network.
  constexpr unsigned kBroken = kBadCertSignature | kUntrustedRoot | kPartialChain | kNotTimeValid;
  if (params.revocationChecks == kRevokeWholeChain && (faults & kBroken) == 0) {
    const bool cacheOnly = (params.providerFlags & kCacheOnlyUrlRetrieval) != 0;
    auto revocation = checkRevocation(chain.get(), cacheOnly ? CrlRetrieval::CacheOnly : CrlRetrieval::Online);
    if (!revocation) {
      const int code = common::errors::codeOf(revocation.error());
      faults |= code == trustCode(kCertERevoked) ? kRevoked : kRevocationUnknown;
    }
  }
  return faults;
}

Status verdictOf(unsigned faults) {
  if (const std::uint32_t hresult = worstTrustError(faults); hresult != 0) return refuse(hresult);
  return {};
}

}  // namespace

Status verifyChain(const EmbeddedSignature& sig, std::optional<std::time_t> at, const TrustParams& params) {
  ASSIGN_OR_RETURN(const unsigned faults, chainFaults(sig.signerCertificate, sig.pkcs7->d.sign->cert, at,
                                                       XKU_CODE_SIGN, params));
  return verdictOf(faults);
}

Status verifyTimestampChain(const Timestamp& timestamp, const TrustParams& params) {
  ASSIGN_OR_RETURN(const unsigned faults, chainFaults(timestamp.authority.get(), timestamp.certificates.get(),
                                                       timestamp.time, XKU_TIMESTAMP, params));
  // A revocation verdict reads the same for either chain; any other fault
  // means the timestamp cannot be relied on.
  if ((faults & ~(kRevoked | kRevocationUnknown)) != 0) return refuse(kTrustETimeStamp);
  return verdictOf(faults);
}

}  // namespace rix::platform::posix::authenticode
