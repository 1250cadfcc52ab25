// Timestamps of an Authenticode signature: a time-stamping authority
// countersigns the signer's signature value, so the signature is known to
// have existed at that time and its chain is judged then, not now. Two forms
// sit among the signer's unsigned attributes: an RFC 3161 token (a
// SignedData over a TSTInfo whose message imprint is the hash of the
// signature value) and the legacy PKCS#9 countersignature (a SignerInfo over
// the signature value, with the time as its signing-time attribute).
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32/authenticode_internal.h"

namespace rix::platform::win32::authenticode {
namespace {

// DER of the content type id-ct-TSTInfo.
constexpr BYTE kTstInfoType[] = {0x06, 0x0b, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x10, 0x01, 0x04};

// Digests of a message imprint, by the content octets of their OIDs.
constexpr BYTE kSha1[] = {0x2b, 0x0e, 0x03, 0x02, 0x1a};
constexpr BYTE kSha256[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
constexpr BYTE kSha384[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
constexpr BYTE kSha512[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};

const wchar_t* imprintDigest(std::span<const BYTE> oid) {
  if (std::ranges::equal(oid, kSha1)) return L"SHA1";
  if (std::ranges::equal(oid, kSha256)) return L"SHA256";
  if (std::ranges::equal(oid, kSha384)) return L"SHA384";
  if (std::ranges::equal(oid, kSha512)) return L"SHA512";
  return nullptr;
}

std::unexpected<Error> invalid() { return refuse(kTrustECounterSigner); }

std::span<const BYTE> bytesOf(const CRYPT_DATA_BLOB& blob) { return {blob.pbData, blob.cbData}; }

// A dotted OID as a message parameter gives it, null terminator and all.
std::string oidText(std::span<const BYTE> param) {
  std::string text(param.begin(), param.end());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// A UTCTime or GeneralizedTime element in UTC; fractions of a second,
// which authorities may state, are dropped.
std::optional<FILETIME> timeOf(std::span<const BYTE> der) {
  const auto element = takeDer(der);
  if (!element || !der.empty()) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(element->content.data()), element->content.size());
  const std::size_t yearDigits = element->tag == 0x17 ? 2 : element->tag == 0x18 ? 4 : 0;
  if (yearDigits == 0 || text.size() < yearDigits + 11 || text.back() != 'Z') return std::nullopt;
  const auto digits = [](std::string_view t) {
    return !t.empty() && std::ranges::all_of(t, [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto number = [&](std::size_t at, std::size_t count) {
    int n = 0;
    for (char c : text.substr(at, count)) n = n * 10 + (c - '0');
    return n;
  };
  if (!digits(text.substr(0, yearDigits + 10))) return std::nullopt;
  const std::string_view fraction = text.substr(yearDigits + 10, text.size() - yearDigits - 11);
  if (!fraction.empty() && (element->tag != 0x18 || fraction[0] != '.' || !digits(fraction.substr(1)))) {
    return std::nullopt;
  }
  int year = number(0, yearDigits);
  if (yearDigits == 2) year += year < 50 ? 2000 : 1900;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(number(yearDigits, 2));
  st.wDay = static_cast<WORD>(number(yearDigits + 2, 2));
  st.wHour = static_cast<WORD>(number(yearDigits + 4, 2));
  st.wMinute = static_cast<WORD>(number(yearDigits + 6, 2));
  st.wSecond = static_cast<WORD>(number(yearDigits + 8, 2));
  FILETIME time{};
  if (!SystemTimeToFileTime(&st, &time)) return std::nullopt;  // also refuses days and hours out of range
  return time;
}

// What a TSTInfo states: the time and the message imprint.
struct TstInfo {
  FILETIME time{};
  const wchar_t* digest = nullptr;
  std::span<const BYTE> imprint;
};

// TSTInfo ::= SEQUENCE { version INTEGER (1), policy OID, messageImprint
// SEQUENCE { AlgorithmIdentifier, OCTET STRING }, serialNumber INTEGER,
// genTime GeneralizedTime, ... }
std::optional<TstInfo> parseTstInfo(std::span<const BYTE> der) {
  const auto outer = takeDer(der);
  if (!outer || outer->tag != 0x30 || !der.empty()) return std::nullopt;
  std::span<const BYTE> body = outer->content;
  const auto version = takeDer(body);
  const auto policy = takeDer(body);
  const auto imprint = takeDer(body);
  const auto serial = takeDer(body);
  const auto genTime = takeDer(body);
  if (!version || version->tag != 0x02 || version->content.size() != 1 || version->content[0] != 1) return std::nullopt;
  if (!policy || policy->tag != 0x06 || !imprint || imprint->tag != 0x30 || !serial || serial->tag != 0x02 ||
      !genTime || genTime->tag != 0x18) {
    return std::nullopt;
  }
  std::span<const BYTE> imprintBody = imprint->content;
  const auto algorithm = takeDer(imprintBody);
  const auto hashed = takeDer(imprintBody);
  if (!algorithm || algorithm->tag != 0x30 || !hashed || hashed->tag != 0x04 || !imprintBody.empty()) {
    return std::nullopt;
  }
  std::span<const BYTE> algorithmBody = algorithm->content;
  const auto oid = takeDer(algorithmBody);
  if (!oid || oid->tag != 0x06) return std::nullopt;

  TstInfo info;
  info.digest = imprintDigest(oid->content);
  info.imprint = hashed->content;
  const auto time = timeOf(genTime->whole);
  if (info.digest == nullptr || !time) return std::nullopt;
  info.time = *time;
  return info;
}

// The content of a message parameter that may still be wrapped in the
// OCTET STRING of a CMS encapsulated content.
std::span<const BYTE> unwrapOctets(std::span<const BYTE> content) {
  std::span<const BYTE> in = content;
  const auto element = takeDer(in);
  if (element && element->tag == 0x04 && in.empty()) return element->content;
  return content;
}

Result<Timestamp> readRfc3161(std::span<const BYTE> value, const CMSG_SIGNER_INFO& signer, HCERTSTORE outer) {
  const MessagePtr token(CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr));
  if (!token) return refuse(kTrustESystemError);
  if (!CryptMsgUpdate(token.get(), value.data(), static_cast<DWORD>(value.size()), TRUE)) return invalid();

  auto type = MessageParam::get(token.get(), CMSG_TYPE_PARAM, 0);
  auto innerType = MessageParam::get(token.get(), CMSG_INNER_CONTENT_TYPE_PARAM, 0);
  auto content = MessageParam::get(token.get(), CMSG_CONTENT_PARAM, 0);
  auto signers = MessageParam::get(token.get(), CMSG_SIGNER_COUNT_PARAM, 0);
  if (!type || !type->as<DWORD>() || *type->as<DWORD>() != CMSG_SIGNED) return invalid();
  if (!innerType || oidText(innerType->bytes()) != szOID_TIMESTAMP_TOKEN) return invalid();
  // A token has exactly one signer, the authority.
  if (!content || !signers || !signers->as<DWORD>() || *signers->as<DWORD>() != 1) return invalid();
  auto info = MessageParam::get(token.get(), CMSG_SIGNER_INFO_PARAM, 0);
  auto encodedSigner = MessageParam::get(token.get(), CMSG_ENCODED_SIGNER, 0);
  const CMSG_SIGNER_INFO* authoritySigner = info ? info->as<CMSG_SIGNER_INFO>() : nullptr;
  if (authoritySigner == nullptr || !encodedSigner) return invalid();

  StorePtr tokenStore(CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, token.get()));
  CertificatePtr authority = findSigner(tokenStore.get(), authoritySigner->Issuer, authoritySigner->SerialNumber);
  if (!authority) authority = findSigner(outer, authoritySigner->Issuer, authoritySigner->SerialNumber);
  if (!authority) return invalid();

  const std::span<const BYTE> tstInfo = unwrapOctets(content->bytes());
  if (!verifySignerInfo(*authoritySigner, encodedSigner->bytes(), authority.get(), kTstInfoType, tstInfo)) {
    return invalid();
  }
  const auto stated = parseTstInfo(tstInfo);
  if (!stated) return invalid();

  // The imprint binds the token to this signature value and no other.
  BYTE digest[64];
  DWORD length = sizeof(digest);
  if (!CryptHashCertificate2(stated->digest, 0, nullptr, signer.EncryptedHash.pbData, signer.EncryptedHash.cbData,
                             digest, &length)) {
    return refuse(kTrustESystemError);
  }
  if (!std::ranges::equal(stated->imprint, std::span<const BYTE>(digest, length))) return invalid();

  // The authority's chain may use the certificates of the token and of the
  // signature.
  StorePtr certificates(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!certificates || (tokenStore && !CertAddStoreToCollection(certificates.get(), tokenStore.get(), 0, 0)) ||
      !CertAddStoreToCollection(certificates.get(), outer, 0, 0)) {
    return refuse(kTrustESystemError);
  }
  return Timestamp{stated->time, std::move(authority), std::move(certificates)};
}

Result<Timestamp> readLegacy(std::span<const BYTE> value, const CMSG_SIGNER_INFO& signer, HCERTSTORE outer) {
  const LocalPtr<CMSG_SIGNER_INFO> countersigner = decode<CMSG_SIGNER_INFO>(PKCS7_SIGNER_INFO, value);
  if (!countersigner) return invalid();
  // The authority's certificates travel in the signature's own store.
  CertificatePtr authority = findSigner(outer, countersigner->Issuer, countersigner->SerialNumber);
  if (!authority || !verifySignerInfo(*countersigner, value, authority.get(), {}, bytesOf(signer.EncryptedHash))) {
    return invalid();
  }
  const auto signingTime = attributeValue(countersigner->AuthAttrs, szOID_RSA_signingTime);
  const auto time = signingTime ? timeOf(*signingTime) : std::nullopt;
  if (!time) return invalid();
  return Timestamp{*time, std::move(authority), StorePtr(CertDuplicateStore(outer))};
}

}  // namespace

Result<std::optional<Timestamp>> readTimestamp(const CMSG_SIGNER_INFO& signer, HCERTSTORE signatureStore) {
  if (signer.EncryptedHash.cbData == 0) return std::nullopt;
  const CRYPT_ATTRIBUTES& attributes = signer.UnauthAttrs;
  for (DWORD i = 0; i < attributes.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& a = attributes.rgAttr[i];
    const bool rfc3161 = a.pszObjId != nullptr && std::strcmp(a.pszObjId, szOID_RFC3161_counterSign) == 0;
    const bool legacy = a.pszObjId != nullptr && std::strcmp(a.pszObjId, szOID_RSA_counterSign) == 0;
    if (!rfc3161 && !legacy) continue;
    if (a.cValue == 0 || a.rgValue == nullptr) return invalid();
    const std::span<const BYTE> value = bytesOf(a.rgValue[0]);
    ASSIGN_OR_RETURN(Timestamp timestamp, rfc3161 ? readRfc3161(value, signer, signatureStore)
                                                  : readLegacy(value, signer, signatureStore));
    return timestamp;
  }
  return std::nullopt;
}

}  // namespace rix::platform::win32::authenticode
