// The chain side of Authenticode: the chain engine builds the path to the
// trusted roots for the usage asked for, at the time given, with
// revocation; its status is reported with the trust error of the most
// serious fault, in the same precedence whatever the order the engine found
// them in.
#include "platform/authenticode_chain_faults.h"
#include "platform/win32/authenticode_internal.h"

namespace rix::platform::win32::authenticode {
namespace {

using namespace chain;  // the fault bits

// The chain status bits that make a fault. Time nesting, certificate trust
// lists, issuance policies and weak-signature notes do not concern code
// signing trust.
constexpr struct {
  DWORD status;
  Fault fault;
} kStatusFaults[] = {
    {CERT_TRUST_IS_NOT_SIGNATURE_VALID, kBadCertSignature},
    {CERT_TRUST_IS_UNTRUSTED_ROOT, kUntrustedRoot},
    {CERT_TRUST_IS_EXPLICIT_DISTRUST, kUntrustedRoot},
    {CERT_TRUST_IS_PARTIAL_CHAIN, kPartialChain},
    {CERT_TRUST_IS_CYCLIC, kPartialChain},
    {CERT_TRUST_IS_NOT_TIME_VALID, kNotTimeValid},
    {CERT_TRUST_IS_REVOKED, kRevoked},
    {CERT_TRUST_REVOCATION_STATUS_UNKNOWN, kRevocationUnknown},
    {CERT_TRUST_IS_OFFLINE_REVOCATION, kRevocationUnknown},
    {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, kWrongUsage},
    {CERT_TRUST_INVALID_EXTENSION, kCriticalExtension},
    {CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT, kCriticalExtension},
    {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, kBasicConstraints},
    {CERT_TRUST_INVALID_POLICY_CONSTRAINTS, kOther},
    {CERT_TRUST_INVALID_NAME_CONSTRAINTS, kOther},
    {CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT, kOther},
    {CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT, kOther},
    {CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT, kOther},
    {CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT, kOther},
};

unsigned faultsOf(DWORD status) {
  unsigned faults = 0;
  for (const auto& s : kStatusFaults) {
    if ((status & s.status) != 0) faults |= s.fault;
  }
  return faults;
}

Status verdictOf(unsigned faults) {
  if (const std::uint32_t hresult = worstTrustError(faults); hresult != 0) return refuse(hresult);
  return {};
}

// Builds the chain of `leaf` with `extra` to the trusted roots and collects
// its faults at `at` (else now) for `usage`. With whole-chain revocation
// every certificate below the root is checked; only cache-only retrieval
// keeps the engine off the network.
Result<unsigned> chainFaults(PCCERT_CONTEXT leaf, HCERTSTORE extra, const FILETIME* at, const char* usage,
                             const TrustParams& params) {
  LPSTR usages[] = {const_cast<LPSTR>(usage)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;

  DWORD flags = 0;
  if (params.revocationChecks == kRevokeWholeChain) flags |= CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  if ((params.providerFlags & kCacheOnlyUrlRetrieval) != 0) {
    flags |= CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL | CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY;
  }
  FILETIME time = at != nullptr ? *at : FILETIME{};
  PCCERT_CHAIN_CONTEXT raw = nullptr;
  if (!CertGetCertificateChain(nullptr, leaf, at != nullptr ? &time : nullptr, extra, &para, flags, nullptr, &raw)) {
    return refuse(kTrustESystemError);
  }
  const ChainPtr chain(raw);
  if (!chain) return refuse(kTrustESystemError);
  return faultsOf(chain->TrustStatus.dwErrorStatus);
}

}  // namespace

Status verifySignerChain(PCCERT_CONTEXT signer, HCERTSTORE extra, const FILETIME* at, const TrustParams& params) {
  ASSIGN_OR_RETURN(const unsigned faults, chainFaults(signer, extra, at, szOID_PKIX_KP_CODE_SIGNING, params));
  return verdictOf(faults);
}

Status verifyTimestampChain(const Timestamp& timestamp, const TrustParams& params) {
  ASSIGN_OR_RETURN(const unsigned faults, chainFaults(timestamp.authority.get(), timestamp.certificates.get(),
                                                       &timestamp.time, szOID_PKIX_KP_TIMESTAMP_SIGNING, params));
  // A revocation verdict reads the same for either chain; any other fault
  // means the timestamp cannot be relied on.
  if ((faults & ~(kRevoked | kRevocationUnknown)) != 0) return refuse(kTrustETimeStamp);
  return verdictOf(faults);
}

}  // namespace rix::platform::win32::authenticode
