/*
 * Extracts and validates signer chains from COSE headers. Certificates come from x5chain or x5bag,
 * searching the unprotected map first. verifyX509Chain picks a verification time: the header's
 * issued-at when it lies near the leaf's validity, otherwise now clamped into that validity. It
 * then checks the validated-chain memo; on a miss, OpenSSL builds the path to the trusted roots
 * with the remaining certificates as untrusted intermediates. Every certificate on the built path
 * must allow code signing, and a successful result is remembered with the path's validity window.
 */
#include "common/cose/x509_chain.h"

#include <openssl/asn1.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <limits>

#include "common/cose/parsed_certificates.h"
#include "common/cose/trust_store.h"
#include "common/cose/validated_chains.h"

namespace rix::common::cose {

using errors::fail;
using errors::failf;
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

// An issued-at up to 300 seconds outside the leaf's validity is still used as the verification
// time.
constexpr seconds kIssuedAtTolerance{300};

// Builds the time from the tm fields with the chrono calendar, so no time zone is involved;
// tm_year counts from 1900 and tm_mon from 0.
std::optional<sys_seconds> asn1Seconds(const ASN1_TIME* t) {
  struct tm tm = {};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  using namespace std::chrono;
  sys_days date = year_month_day{year(tm.tm_year + 1900), month(static_cast<unsigned>(tm.tm_mon + 1)),
                                 day(static_cast<unsigned>(tm.tm_mday))};
  return date + hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec);
}

// Where every certificate of the path is valid: from the latest not-before
// up to the earliest not-after, which is no longer valid itself.
std::optional<ValidityWindow> pathValidity(STACK_OF(X509) * path) {
  // Starts empty, so an empty stack yields nullopt and nothing is remembered.
  std::optional<ValidityWindow> window;
  for (int i = 0; i < sk_X509_num(path); ++i) {
    X509* cert = sk_X509_value(path, i);
    auto from = asn1Seconds(X509_get0_notBefore(cert));
    auto until = asn1Seconds(X509_get0_notAfter(cert));
    if (!from || !until) return std::nullopt;
    // The first certificate seeds the window, and each later one narrows it. A leaf valid over
    // [100, 900) and an intermediate over [50, 700) give [100, 700).
    if (!window) window = ValidityWindow{*from, *until};
    window->from = std::max(window->from, *from);
    window->until = std::min(window->until, *until);
  }
  return window;
}

Error chainError(std::string reason) {
  return errors::wrap("certificate chain verification failed", Error(std::move(reason)));
}

// Certificates without the extension serve any purpose.
bool allowsCodeSigning(X509* cert) {
  // The flag is set only when the certificate carries an extended key usage extension.
  if ((X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) == 0) return true;
  // anyExtendedKeyUsage counts as allowing code signing.
  return (X509_get_extended_key_usage(cert) & (XKU_CODE_SIGN | XKU_ANYEKU)) != 0;
}

}  // namespace

Result<CertChain> certificatesFromHeaderValue(const cbor_item_t* value) {
  CertChain chain;
  // A lone byte string is a single certificate; otherwise the value must be an array of byte
  // strings.
  if (auto der = cbor::asBytes(value)) {
    auto cert = parseCertificate(*der);
    if (!cert) return fail(errors::wrap("parse x5chain certificate", cert.error()));
    chain.push_back(std::move(*cert));
    return chain;
  }
  if (!cbor_isa_array(value)) return failf("unsupported x5chain header type {}", cbor::typeName(value));
  size_t index = 0;
  for (const cbor_item_t* element : cbor::elements(value)) {
    auto der = cbor::asBytes(element);
    // Indexes in these messages count from 0.
    if (!der) return failf("x5chain entry {} is not a byte string", index);
    auto cert = parseCertificate(*der);
    if (!cert) return fail(errors::wrap(fmt::format("parse x5chain certificate {}", index), cert.error()));
    chain.push_back(std::move(*cert));
    ++index;
  }
  return chain;
}

Result<CertChain> x509ChainFromHeaders(const HeaderMap& protectedHeader, const HeaderMap& unprotectedHeader) {
  // The unprotected header is searched before the protected one, and x5chain before x5bag. The
  // first non-empty chain wins, an empty array moves the search on, and a value that fails to
  // parse ends it with that error.
  for (const HeaderMap* header : {&unprotectedHeader, &protectedHeader}) {
    for (int64_t label : {kHeaderX5Chain, kHeaderX5Bag}) {
      const cbor_item_t* value = header->find(label);
      if (value == nullptr) continue;
      ASSIGN_OR_RETURN(CertChain chain, certificatesFromHeaderValue(value));
      if (!chain.empty()) return chain;
    }
  }
  return CertChain{};
}

// The partial IV label is read as Unix seconds, and the first map holding a non-zero unsigned
// value wins.
std::optional<sys_seconds> coseIssuedAt(std::initializer_list<const HeaderMap*> headers) {
  for (const HeaderMap* header : headers) {
    const cbor_item_t* value = header->find(kHeaderPartialIV);
    if (value == nullptr || !cbor_isa_uint(value)) continue;
    uint64_t t = cbor_get_int(value);
    if (t == 0) continue;
    // Clamping keeps the cast to int64_t from overflowing and leaves room to add the tolerance
    // without overflow.
    constexpr uint64_t kMax = std::numeric_limits<int64_t>::max() / 2;  // far beyond any validity
    return sys_seconds(seconds(static_cast<int64_t>(std::min(t, kMax))));
  }
  return std::nullopt;
}

sys_seconds chainVerifyTime(X509* leaf, const HeaderMap& protectedHeader, const HeaderMap& unprotectedHeader,
                            sys_seconds now) {
  if (leaf == nullptr) return now;
  // An unreadable validity time counts as the epoch.
  const sys_seconds notBefore = asn1Seconds(X509_get0_notBefore(leaf)).value_or(sys_seconds{});
  const sys_seconds notAfter = asn1Seconds(X509_get0_notAfter(leaf)).value_or(sys_seconds{});
  if (auto issuedAt = coseIssuedAt({&protectedHeader, &unprotectedHeader})) {
    // With notBefore 1000 and notAfter 5000, an issued-at of 800 is used, while 6000 falls through
    // to the clamping below.
    if (*issuedAt >= notBefore - kIssuedAtTolerance && *issuedAt <= notAfter + kIssuedAtTolerance) return *issuedAt;
  }
  // One second before notAfter keeps the time inside the half-open window [from, until) that the
  // memo compares against.
  if (now > notAfter) return notAfter - seconds(1);
  if (now < notBefore) return notBefore;
  return now;
}

Status verifyX509Chain(const CertChain& chain, const HeaderMap& protectedHeader, const HeaderMap& unprotectedHeader) {
  if (chain.empty()) return fail("empty certificate chain");
  ASSIGN_OR_RETURN(TrustedRoots roots, trustedRoots(), "certificate chain verification failed");
  X509* leaf = chain.front().get();
  // Truncated to whole seconds to match the sys_seconds used throughout.
  auto now = std::chrono::time_point_cast<seconds>(std::chrono::system_clock::now());
  const sys_seconds at = chainVerifyTime(leaf, protectedHeader, unprotectedHeader, now);
  const std::optional<ChainDigest> digest = chainDigest(chain);
  // A memo hit skips the OpenSSL validation and the key-usage check, both of which the chain
  // passed when it was remembered. Without a digest, the chain is always validated in full.
  if (digest && knownValid(roots.generation, *digest, at)) return {};

  ossl::X509RefStackPtr intermediates(sk_X509_new_null());
  ossl::StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!intermediates || !ctx) return fail(chainError(opensslError("out of memory")));
  // Everything after the leaf is offered as an untrusted intermediate; OpenSSL builds the path
  // itself, so their order does not matter.
  for (size_t i = 1; i < chain.size(); ++i) {
    if (sk_X509_push(intermediates.get(), chain[i].get()) <= 0) return fail(chainError(opensslError("out of memory")));
  }
  if (X509_STORE_CTX_init(ctx.get(), roots.store.get(), leaf, intermediates.get()) != 1) {
    return fail(chainError(opensslError("cannot start chain validation")));
  }
  // Validation runs at the chosen time `at` rather than at the current clock.
  X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), static_cast<time_t>(at.time_since_epoch().count()));
  if (X509_verify_cert(ctx.get()) != 1) {
    int err = X509_STORE_CTX_get_error(ctx.get());
    opensslError("");
    return fail(chainError(X509_verify_cert_error_string(err)));
  }
  // This is the path OpenSSL built, which ends in a root from the store, so the key-usage check
  // covers the root as well.
  STACK_OF(X509)* path = X509_STORE_CTX_get0_chain(ctx.get());
  for (int i = 0; i < sk_X509_num(path); ++i) {
    if (!allowsCodeSigning(sk_X509_value(path, i))) {
      return fail(chainError("certificate specifies an incompatible key usage"));
    }
  }
  // A chain is remembered only when both its digest and its path's validity window are known;
  // refused chains are never stored.
  if (auto window = pathValidity(path); digest && window) rememberValid(roots.generation, *digest, *window);
  return {};
}

}  // namespace rix::common::cose
