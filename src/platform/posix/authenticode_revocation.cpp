// Revocation of an Authenticode chain from CRLs: each certificate below the
// trust anchor is looked up in a current CRL of its issuer, taken from the
// per-user CRL cache or fetched over HTTP from the certificate's CRL
// distribution points and then cached.
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "platform/libcurl.h"
#include "platform/posix/authenticode_internal.h"

namespace rix::platform::posix::authenticode {
namespace {

namespace fs = std::filesystem;

// Windows gives a CRL retrieval 15 seconds; a CRL is small.
constexpr long kConnectTimeoutMs = 5'000;
// Bounds the whole transfer, redirects included.
constexpr long kTotalTimeoutMs = 15'000;
// A body growing past this size is cut off by collect, which fails the fetch.
constexpr std::size_t kMaxCrlBytes = 16 * 1024 * 1024;

// The cache directory by precedence: RIX_CRL_CACHE_DIR as given, then XDG_CACHE_HOME/rix/crl, then
// HOME/.cache/rix/crl; a variable that is set but empty is skipped. An empty result turns caching
// off in statusOf.
fs::path cacheDir() {
  if (const char* dir = std::getenv("RIX_CRL_CACHE_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0') {
    return fs::path(xdg) / "rix" / "crl";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / ".cache" / "rix" / "crl";
  }
  return {};
}

// Names the file by the hex SHA-256 of the URL, 64 characters plus .crl, so any URL gives a flat
// name of fixed length.
fs::path cacheFile(const fs::path& dir, const std::string& url) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(url.data()), url.size(), digest);
  std::string name;
  for (unsigned char b : digest) name += fmt::format("{:02x}", b);
  return dir / (name + ".crl");
}

// Tries DER first, then PEM; null when neither parses.
X509CrlPtr parseCrl(const std::string& bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size())));
  if (crl) return crl;
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (bio) crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
  return crl;
}

// A missing or unreadable file gives null, and the caller then fetches or moves on.
X509CrlPtr readCached(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parseCrl(bytes);
}

// Written through a temporary sibling so that a concurrent reader sees the
// old CRL or the new one, never a part.
void storeCached(const fs::path& file, X509_CRL* crl) {
  // Every failure here returns quietly; the CRL already in hand is used whether or not it was
  // stored.
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(crl, &der);
  if (length <= 0) return;
  const BytesPtr owner(der);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::string tmp = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
  // mkstemp replaces the XXXXXX suffix in place and creates the file exclusively, so concurrent
  // writers get distinct temporaries.
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return;
  bool ok = true;
  // Loops over short writes and retries on EINTR; a zero or failing write ends it.
  for (int done = 0; ok && done < length;) {
    const ssize_t n = ::write(fd, der + done, static_cast<std::size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<int>(n);
  }
  // A failing close can report a lost write, so its result counts too.
  ok = (::close(fd) == 0) && ok;
  // rename replaces the target in one step within the same directory.
  if (ok) fs::rename(tmp, file, ec);
  if (!ok || ec) fs::remove(tmp, ec);
}

// libcurl write callback: returning less than size times count makes libcurl abort the transfer
// with an error, so fetch returns null. Example: with 16 MiB less 1 KiB collected, a 2 KiB block
// is refused.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const std::size_t n = size * count;
  if (body->size() + n > kMaxCrlBytes) return 0;  // aborts the transfer
  body->append(data, n);
  return n;
}

X509CrlPtr fetch(const std::string& url) {
  struct EasyCleanup {
    void operator()(CURL* h) const { platform::Curl().easy_cleanup(h); }
  };
  std::unique_ptr<CURL, EasyCleanup> curl(platform::Curl().easy_init());
  if (!curl) return nullptr;
  std::string body;
  CURL* h = curl.get();
  platform::Curl().easy_setopt(h, CURLOPT_URL, url.c_str());
  // Plain HTTP only, for the first request and for every redirect; the CRL's own signature is
  // checked in usable.
  platform::Curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  platform::Curl().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  platform::Curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  platform::Curl().easy_setopt(h, CURLOPT_MAXREDIRS, 3L);
  platform::Curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  platform::Curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
  // Keeps libcurl from using signals for its timeouts, which would disturb other threads.
  platform::Curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // An HTTP status of 400 or above fails the transfer instead of handing an error page to
  // parseCrl.
  platform::Curl().easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  platform::Curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  platform::Curl().easy_setopt(h, CURLOPT_WRITEDATA, &body);
  if (platform::Curl().easy_perform(h) != CURLE_OK) return nullptr;
  return parseCrl(body);
}

// The HTTP distribution points of a certificate, in its order.
std::vector<std::string> distributionPoints(X509* cert) {
  std::vector<std::string> urls;
  const CrlDistPointsPtr points(
      static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr)));
  if (!points) return urls;
  for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
    DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
    // Only a fullName distribution point holds URIs directly; a name relative to the CRL issuer is
    // skipped.
    if (point->distpoint == nullptr || point->distpoint->type != 0) continue;  // fullName only
    GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int k = 0; k < sk_GENERAL_NAME_num(names); ++k) {
      GENERAL_NAME* name = sk_GENERAL_NAME_value(names, k);
      if (name->type != GEN_URI) continue;
      const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
      std::string url(reinterpret_cast<const char*>(uri->data), static_cast<std::size_t>(uri->length));
      if (url.size() > 7 && OPENSSL_strncasecmp(url.c_str(), "http://", 7) == 0) urls.push_back(std::move(url));
    }
  }
  return urls;
}

// A CRL answers for `cert` when its issuer signed it, it is current, and it
// is a complete CRL whose scope covers the certificate.
bool usable(X509_CRL* crl, X509* cert, X509* issuer) {
  // The CRL must name the issuer as its own, and an issuer with a key-usage extension must allow
  // CRL signing.
  if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) != 0) return false;
  if ((X509_get_extension_flags(issuer) & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(issuer) & KU_CRL_SIGN) == 0) {
    return false;
  }
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  // Then its signature must verify with the issuer's key.
  if (key == nullptr || X509_CRL_verify(crl, key) != 1) return false;
  const ASN1_TIME* thisUpdate = X509_CRL_get0_lastUpdate(crl);
  const ASN1_TIME* nextUpdate = X509_CRL_get0_nextUpdate(crl);
  if (thisUpdate == nullptr || nextUpdate == nullptr) return false;
  // Judged against the clock now: a CRL without nextUpdate, not yet issued, or past its nextUpdate
  // is rejected.
  if (X509_cmp_current_time(thisUpdate) > 0 || X509_cmp_current_time(nextUpdate) < 0) return false;

  for (int i = 0; i < X509_CRL_get_ext_count(crl); ++i) {
    X509_EXTENSION* ext = X509_CRL_get_ext(crl, i);
    const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(ext));
    // A delta CRL is partial, and a critical extension other than the issuing distribution point
    // cannot be honoured, so either one disqualifies the CRL.
    if (nid == NID_delta_crl) return false;
    if (X509_EXTENSION_get_critical(ext) && nid != NID_issuing_distribution_point) return false;
  }
  const IssuingDistPointPtr idp(
      static_cast<ISSUING_DIST_POINT*>(X509_CRL_get_ext_d2i(crl, NID_issuing_distribution_point, nullptr, nullptr)));
  if (idp) {
    const bool isCa = X509_check_ca(cert) != 0;
    // A CRL scoped to some reasons, indirect, attribute-only, or limited to the other kind of
    // certificate than `cert` (users only for a CA, CAs only for an end entity) cannot show that
    // `cert` is good.
    const bool partial = idp->onlysomereasons != nullptr || idp->indirectCRL > 0 || idp->onlyattr > 0 ||
                         (idp->onlyuser > 0 && isCa) || (idp->onlyCA > 0 && !isCa);
    if (partial) return false;
  }
  return true;
}

enum class CrlStatus { Good, Revoked, Unknown };

// Walks the distribution points in order; for each, a usable cached CRL is preferred, else one is
// fetched when online and stored if usable. The first usable CRL decides, none at all gives
// Unknown, and cache-only mode never touches the network.
CrlStatus statusOf(X509* cert, X509* issuer, CrlRetrieval retrieval, const fs::path& dir) {
  for (const std::string& url : distributionPoints(cert)) {
    const fs::path file = dir.empty() ? fs::path() : cacheFile(dir, url);
    X509CrlPtr crl = file.empty() ? nullptr : readCached(file);
    if (crl && !usable(crl.get(), cert, issuer)) crl.reset();
    if (!crl && retrieval == CrlRetrieval::Online) {
      crl = fetch(url);
      if (crl && !usable(crl.get(), cert, issuer)) crl.reset();
      if (crl && !file.empty()) storeCached(file, crl.get());
    }
    if (!crl) continue;
    X509_REVOKED* entry = nullptr;
    // Only a result of 1, an entry matching the certificate, counts as revoked.
    return X509_CRL_get0_by_cert(crl.get(), &entry, cert) == 1 ? CrlStatus::Revoked : CrlStatus::Good;
  }
  return CrlStatus::Unknown;
}

}  // namespace

// Each certificate is judged with the next one as its issuer. Example: leaf, intermediate, root
// checks the leaf under the intermediate and the intermediate under the root. A revocation ends
// the walk at once, an unknown status fails only after every pair, and a one-certificate chain
// passes.
Status checkRevocation(STACK_OF(X509) * chain, CrlRetrieval retrieval) {
  const fs::path dir = cacheDir();
  bool unknown = false;
  // The last certificate is the trust anchor, whose revocation no one states.
  for (int i = 0; i + 1 < sk_X509_num(chain); ++i) {
    switch (statusOf(sk_X509_value(chain, i), sk_X509_value(chain, i + 1), retrieval, dir)) {
      case CrlStatus::Revoked: return std::unexpected(trustError(kCertERevoked));
      case CrlStatus::Unknown: unknown = true; break;
      case CrlStatus::Good: break;
    }
  }
  if (unknown) return std::unexpected(trustError(kCertERevocationFailure));
  return {};
}

}  // namespace rix::platform::posix::authenticode
