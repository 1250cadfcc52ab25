/*
 * Turns one DER certificate into the fields signer policy uses, through OpenSSL. parse decodes the
 * bytes and keeps them, then pulls the subject's Organization and Common Name values out as UTF-8.
 * thumbprint hashes the kept bytes, and signerOrganizationOf chooses between the two name fields.
 */
#include "common/verify/certificate.h"

#include <openssl/err.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "common/ossl/owners.h"
#include "common/text/text.h"

namespace rix::common::verify {
namespace {

using errors::fail;
using ossl::BytesPtr;
using ossl::X509Ptr;

// The UTF-8 values of one attribute type of a name, in order.
std::vector<std::string> values(const X509_NAME* name, int nid) {
  std::vector<std::string> out;
  // A start index of -1 begins at the first entry; the search returns -1 when no more entries of
  // that type follow.
  for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0; i = X509_NAME_get_index_by_NID(name, nid, i)) {
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    // Ownership is taken before the length check, so the buffer is released even when conversion
    // fails; entries that fail conversion are skipped.
    const BytesPtr owner(utf8);
    if (length < 0) continue;
    out.emplace_back(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  }
  return out;
}

}  // namespace

Result<Certificate> Certificate::parse(std::span<const std::uint8_t> der) {
  const unsigned char* p = der.data();
  X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // Only a decode that used every input byte counts, so trailing bytes are refused.
  const bool whole = x && p == der.data() + der.size();
  // Clears the thread's OpenSSL error queue so a failed decode leaves nothing for later OpenSSL
  // calls.
  ERR_clear_error();
  if (!whole) return fail("malformed certificate");
  Certificate c;
  c.der_.assign(der.begin(), der.end());
  const X509_NAME* subject = X509_get_subject_name(x.get());
  c.organizations_ = values(subject, NID_organizationName);
  // With several CN values the last one is kept.
  if (auto cns = values(subject, NID_commonName); !cns.empty()) c.commonName_ = std::move(cns.back());
  return c;
}

std::string Certificate::thumbprint() const {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(der_.data(), der_.size(), digest);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Each of the 20 digest bytes gives two digits, high nibble first: 0x3A becomes "3A".
  for (unsigned char b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

std::string signerOrganizationOf(const Certificate& cert) {
  // Only the first O is used. An O made only of spaces gives the empty string and does not fall
  // back to the CN.
  if (!cert.organizations().empty()) return std::string(text::trimSpace(cert.organizations().front()));
  return std::string(text::trimSpace(cert.commonName()));
}

}  // namespace rix::common::verify
