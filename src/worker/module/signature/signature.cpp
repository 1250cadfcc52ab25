/*
 * Describes and verifies the code-signing certificate of a file. getFileSignature and
 * verifyFileSignature both first require the file to exist. The first takes the signing
 * certificate and describes it; the second asks the Authenticode check for a plain yes or no.
 * describeCertificate parses the same DER twice: with the common verifier for the common name,
 * organizations and thumbprint, and with OpenSSL for the names, serial, validity times and
 * signature algorithm. The unnamed helpers turn those OpenSSL structures into text, and "0" stands
 * for an algorithm they do not name.
 */
#include "worker/module/signature/signature.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <chrono>
#include <ctime>
#include <memory>

#include <fmt/format.h>

#include "common/ossl/owners.h"
#include "common/text/text.h"
#include "common/verify/authenticode.h"
#include "platform/os_error.h"

namespace rix::sync::worker::module {
namespace {

namespace fs = std::filesystem;
using common::errors::fail;
using common::errors::Kind;

using common::ossl::AlgorPtr;
using common::ossl::Asn1TypePtr;
using common::ossl::BnPtr;
using common::ossl::BytesPtr;
using common::ossl::RsaPssParamsPtr;
using common::ossl::X509Ptr;

// The named attribute types, in the order they are written.
constexpr struct {
  int nid;
  const char* label;
} kNamedTypes[] = {
    {NID_serialNumber, "SERIALNUMBER"}, {NID_commonName, "CN"},           {NID_organizationalUnitName, "OU"},
    {NID_organizationName, "O"},        {NID_postalCode, "POSTALCODE"},  {NID_streetAddress, "STREET"},
    {NID_localityName, "L"},            {NID_stateOrProvinceName, "ST"}, {NID_countryName, "C"},
};

bool isNamed(int nid) {
  for (const auto& t : kNamedTypes) {
    if (t.nid == nid) return true;
  }
  return false;
}

// The buffer goes into its owner before n is checked, so it is held on the failure path too.
std::optional<std::string> utf8(const ASN1_STRING* s) {
  unsigned char* raw = nullptr;
  const int n = ASN1_STRING_to_UTF8(&raw, s);
  BytesPtr out(raw);
  if (n < 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out.get()), static_cast<std::size_t>(n));
}

std::string escapeValue(const std::string& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    bool escape = false;
    switch (c) {
      case ',': case '+': case '"': case '\\': case '<': case '>': case ';': escape = true; break;
      case ' ': escape = i == 0 || i + 1 == v.size(); break;
      case '#': escape = i == 0; break;
      default: break;
    }
    if (escape) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// "1.2.3=#<hex of the value's DER>" for an attribute without a name.
std::string rawAttribute(const X509_NAME_ENTRY* entry) {
  char oid[128];
  // The last argument 1 asks for the dotted numeric form even when the OID has a name.
  OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 1);
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
  Asn1TypePtr value(ASN1_TYPE_new());
  std::string hex;
  unsigned char* raw = nullptr;
  int n = -1;
  // If wrapping or encoding fails, n stays -1 and the result is "oid=#" with no hex.
  if (value && ASN1_TYPE_set1(value.get(), ASN1_STRING_type(data), data) == 1) n = i2d_ASN1_TYPE(value.get(), &raw);
  BytesPtr der(raw);
  for (int i = 0; i < n; ++i) hex += fmt::format("{:02x}", der.get()[i]);
  return fmt::format("{}=#{}", oid, hex);
}

std::vector<std::string> valuesOf(const X509_NAME* name, int nid) {
  std::vector<std::string> out;
  // Each search resumes after the previous hit. Values that do not convert to UTF-8 are skipped
  // here.
  for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0; i = X509_NAME_get_index_by_NID(name, nid, i)) {
    if (auto v = utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)))) out.push_back(std::move(*v));
  }
  return out;
}

// The named types in their fixed order, each type's values as one
// multi-valued element; then the other attributes, latest first.
std::string distinguishedName(const X509_NAME* name) {
  std::vector<std::string> elements;
  for (const auto& t : kNamedTypes) {
    std::vector<std::string> parts;
    // All values of one type join with "+", even when they sat in separate RDNs. For example,
    // CN=x, OU=a, OU=b and C=US give "CN=x,OU=a+OU=b,C=US".
    for (const std::string& v : valuesOf(name, t.nid)) parts.push_back(fmt::format("{}={}", t.label, escapeValue(v)));
    if (!parts.empty()) elements.push_back(common::text::join(parts, "+"));
  }
  for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    // A named attribute whose value fails UTF-8 conversion is not skipped, so it appears in the
    // raw "oid=#hex" form.
    if (isNamed(nid) && utf8(X509_NAME_ENTRY_get_data(entry))) continue;
    elements.push_back(rawAttribute(entry));
  }
  return common::text::join(elements, ",");
}

std::string serialNumber(const ASN1_INTEGER* serial) {
  BnPtr bn(ASN1_INTEGER_to_BN(serial, nullptr));
  // Zero, and a serial that fails to convert, both give "0".
  if (!bn || BN_is_zero(bn.get())) return "0";
  std::vector<unsigned char> magnitude(static_cast<std::size_t>(BN_num_bytes(bn.get())));
  BN_bn2bin(bn.get(), magnitude.data());
  std::string hex;
  for (unsigned char b : magnitude) hex += fmt::format("{:02X}", b);
  // Upper-case hex of the magnitude without leading zeros: bytes 01 F4 give "01F4", then "1F4".
  hex.erase(0, hex.find_first_not_of('0'));
  return BN_is_negative(bn.get()) ? "-" + hex : hex;
}

// Certificate times are UTC calendar fields; the calendar types count
// them without the C library's time zone machinery.
std::optional<std::chrono::sys_seconds> timeOf(const ASN1_TIME* t) {
  using namespace std::chrono;
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0. date.ok() below rejects calendar fields that name
  // no real day.
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  const year_month_day date{year(tm.tm_year + 1900), month(static_cast<unsigned>(tm.tm_mon + 1)),
                            day(static_cast<unsigned>(tm.tm_mday))};
  if (!date.ok()) return std::nullopt;
  return sys_days(date) + hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec);
}

std::string rfc3339(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  // floor rather than truncation keeps times before 1970 on the right day.
  const sys_days day = floor<days>(t);
  const year_month_day date(day);
  const hh_mm_ss time(t - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

int hashNid(const X509_ALGOR* alg) {
  // A null algorithm means the parameters left the hash out.
  if (alg == nullptr) return NID_sha1;  // the default of the PSS parameters
  return OBJ_obj2nid(alg->algorithm);
}

bool nullOrAbsentParameter(const X509_ALGOR* alg) {
  return alg == nullptr || alg->parameter == nullptr || alg->parameter->type == V_ASN1_NULL;
}

// RSASSA-PSS counts as a known algorithm only in its usual form: MGF1 with
// the message hash, a salt as long as the hash, the default trailer.
std::string pssName(const X509_ALGOR* alg) {
  // Anything off the usual form gives "0". So do the default SHA-1 parameters with salt 20, and
  // SHA-256 with a salt other than 32.
  if (alg->parameter == nullptr || alg->parameter->type != V_ASN1_SEQUENCE) return "0";
  RsaPssParamsPtr params(static_cast<RSA_PSS_PARAMS*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(RSA_PSS_PARAMS), alg->parameter)));
  if (!params || !nullOrAbsentParameter(params->hashAlgorithm)) return "0";
  const int hash = hashNid(params->hashAlgorithm);
  if (params->maskGenAlgorithm == nullptr || OBJ_obj2nid(params->maskGenAlgorithm->algorithm) != NID_mgf1 ||
      params->maskGenAlgorithm->parameter == nullptr || params->maskGenAlgorithm->parameter->type != V_ASN1_SEQUENCE) {
    return "0";
  }
  AlgorPtr mgfHash(static_cast<X509_ALGOR*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(X509_ALGOR), params->maskGenAlgorithm->parameter)));
  if (!mgfHash || OBJ_obj2nid(mgfHash->algorithm) != hash || !nullOrAbsentParameter(mgfHash.get())) return "0";
  // An absent salt length means 20 and an absent trailer means 1.
  const long salt = params->saltLength ? ASN1_INTEGER_get(params->saltLength) : 20;
  const long trailer = params->trailerField ? ASN1_INTEGER_get(params->trailerField) : 1;
  if (trailer != 1) return "0";
  if (hash == NID_sha256 && salt == 32) return "SHA256-RSAPSS";
  if (hash == NID_sha384 && salt == 48) return "SHA384-RSAPSS";
  if (hash == NID_sha512 && salt == 64) return "SHA512-RSAPSS";
  return "0";
}

std::string signatureAlgorithm(const X509* x) {
  const X509_ALGOR* alg = nullptr;
  // Only the outer signature algorithm is read; the signature bits are not needed.
  X509_get0_signature(nullptr, &alg, x);
  if (alg == nullptr) return "0";
  switch (OBJ_obj2nid(alg->algorithm)) {
    case NID_md5WithRSAEncryption: return "MD5-RSA";
    case NID_sha1WithRSAEncryption:
    case NID_sha1WithRSA: return "SHA1-RSA";
    case NID_sha256WithRSAEncryption: return "SHA256-RSA";
    case NID_sha384WithRSAEncryption: return "SHA384-RSA";
    case NID_sha512WithRSAEncryption: return "SHA512-RSA";
    case NID_rsassaPss: return pssName(alg);
    case NID_dsaWithSHA1: return "DSA-SHA1";
    case NID_dsa_with_SHA256: return "DSA-SHA256";
    case NID_ecdsa_with_SHA1: return "ECDSA-SHA1";
    case NID_ecdsa_with_SHA256: return "ECDSA-SHA256";
    case NID_ecdsa_with_SHA384: return "ECDSA-SHA384";
    case NID_ecdsa_with_SHA512: return "ECDSA-SHA512";
    case NID_ED25519: return "Ed25519";
    default: return "0";
  }
}

// The status query that precedes both operations.
Status queryStatus(const fs::path& file) {
  // A path holding NUL is refused before the file system is asked.
  if (file.native().find('\0') != std::string::npos) return fail("invalid argument", Kind::InvalidArgument);
  std::error_code ec;
  const auto st = fs::status(file, ec);
  if (!ec && fs::exists(st)) return {};
  // fs::status reports a missing file as not_found without setting ec, so the missing case gets
  // its own error code here.
  if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return fail(platform::systemError(fmt::format("stat {}: {}", file.string(), ec.message()), ec));
}

}  // namespace

std::map<std::string, SignatureDescription::Value> SignatureDescription::entries() const {
  // Keys are the property names scripts see; std::map orders them alphabetically.
  return {
      {"subject", subject},
      {"issuer", issuer},
      {"commonName", commonName},
      {"organization", organization},
      {"organizations", organizations},
      {"serialNumber", serialNumber},
      {"notBefore", notBefore},
      {"notAfter", notAfter},
      {"validNow", validNow},
      {"expired", expired},
      {"signatureAlgorithm", signatureAlgorithm},
      {"thumbprintSha1", thumbprintSha1},
  };
}

Result<SignatureDescription> describeCertificate(std::span<const std::uint8_t> der,
                                                 std::chrono::system_clock::time_point now) {
  // The common parser must accept the DER first; its failure is returned as is.
  ASSIGN_OR_RETURN(common::verify::Certificate cert, common::verify::Certificate::parse(der));
  const unsigned char* p = der.data();
  X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  const auto notBefore = x ? timeOf(X509_get0_notBefore(x.get())) : std::nullopt;
  const auto notAfter = x ? timeOf(X509_get0_notAfter(x.get())) : std::nullopt;
  // Clears errors the OpenSSL parsing may have queued, so they do not stay on the thread's error
  // queue.
  ERR_clear_error();
  // A null x also leaves both times empty, so x is non-null from here on.
  if (!notBefore || !notAfter) return fail("malformed certificate");

  SignatureDescription d;
  d.subject = distinguishedName(X509_get_subject_name(x.get()));
  d.issuer = distinguishedName(X509_get_issuer_name(x.get()));
  d.commonName = cert.commonName();
  d.organizations = cert.organizations();
  d.organization = common::text::join(d.organizations, ", ");
  d.serialNumber = serialNumber(X509_get0_serialNumber(x.get()));
  d.notBefore = rfc3339(*notBefore);
  d.notAfter = rfc3339(*notAfter);
  // Both bounds count as valid: at exactly notAfter, validNow is true and expired is false.
  d.validNow = !(now < *notBefore) && !(now > *notAfter);
  d.expired = now > *notAfter;
  d.signatureAlgorithm = signatureAlgorithm(x.get());
  d.thumbprintSha1 = cert.thumbprint();
  return d;
}

Result<std::optional<SignatureDescription>> getFileSignature(const fs::path& file) {
  TRY(queryStatus(file));
  auto cert = common::verify::signingCertificate(file);
  // An unsigned file, or a certificate that cannot be described, gives none rather than a failure;
  // only the status query fails.
  if (!cert) return std::nullopt;
  auto description = describeCertificate(cert->der(), std::chrono::system_clock::now());
  if (!description) return std::nullopt;
  return std::move(*description);
}

Result<bool> verifyFileSignature(const fs::path& file) {
  TRY(queryStatus(file));
  // Only the presence of a result matters; any verification failure becomes false.
  return common::verify::VerifyAuthenticode(file).has_value();
}

}  // namespace rix::sync::worker::module
