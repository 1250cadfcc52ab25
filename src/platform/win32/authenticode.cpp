#include "platform/authenticode.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstddef>
#include <string>
#include <type_traits>

#include "platform/win32/authenticode_internal.h"

namespace rix::platform {
namespace {

using namespace win32::authenticode;
using common::errors::fail;

// WINTRUST_DATA ends with the signature settings pointer; SDK headers that
// predate it leave it out, and cbStruct tells the provider which fields are
// present, so the record always carries it.
template <typename Data>
struct WithSignatureSettings {
  Data data;
  void* signatureSettings;
};
template <typename Data>
constexpr bool kHasSettings = requires(Data d) { d.pSignatureSettings; };
constexpr bool kHeaderHasSettings = kHasSettings<WINTRUST_DATA>;
using TrustData = std::conditional_t<kHeaderHasSettings, WINTRUST_DATA, WithSignatureSettings<WINTRUST_DATA>>;
static_assert(sizeof(void*) != 8 || sizeof(TrustData) == 88);
static_assert(sizeof(void*) != 8 || sizeof(WINTRUST_FILE_INFO) == 32);

template <typename Data>
WINTRUST_DATA& fieldsOf(Data& trust) {
  if constexpr (kHasSettings<Data>) {
    return trust;
  } else {
    return trust.data;
  }
}

// The file as WinVerifyTrust and CryptQueryObject will meet it. A missing
// file is worded as the file system words it; a directory is a subject of
// no known form rather than a file that cannot be opened.
Status checkSubject(const std::wstring& path) {
  if (path.find(L'\0') != std::wstring::npos) return refuse(ERROR_INVALID_NAME);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return refuseLastError();
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return refuse(kTrustESubjectFormUnknown);
  return {};
}

// The Windows verdict. No state is kept, so no closing call follows.
LONG winVerifyTrust(const std::wstring& path, const TrustParams& params) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();
  TrustData trust{};
  WINTRUST_DATA& data = fieldsOf(trust);
  data.cbStruct = sizeof(TrustData);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = params.revocationChecks;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_IGNORE;
  data.dwProvFlags = params.providerFlags;
  data.dwUIContext = WTD_UICONTEXT_EXECUTE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  return WinVerifyTrust(nullptr, &action, &data);
}

// The embedded PKCS#7 signature of a file: its message and the store of the
// certificates it carries.
struct Signature {
  StorePtr store;
  MessagePtr message;
};

Result<Signature> openSignature(const std::wstring& path) {
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  DWORD encoding = 0;
  DWORD contentType = 0;
  DWORD formatType = 0;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType, &store, &message,
                        nullptr)) {
    return refuseLastError();
  }
  Signature signature{StorePtr(store), MessagePtr(message)};
  if (!signature.store || !signature.message) return refuse(kCryptENoMatch);
  return signature;
}

// What this system asks beyond the Windows verdict: nothing stuffed beside
// the signature, and the first signer's chain must reach a trusted root and
// allow code signing, at the time of a valid timestamp if there is one, else
// now.
Status confirmTrust(const std::wstring& path, const TrustParams& params) {
  TRY(checkCertificateTable(path));
  ASSIGN_OR_RETURN(Signature signature, openSignature(path));
  auto info = MessageParam::get(signature.message.get(), CMSG_SIGNER_INFO_PARAM, 0);
  const CMSG_SIGNER_INFO* signer = info ? info->as<CMSG_SIGNER_INFO>() : nullptr;
  if (signer == nullptr) return refuse(kTrustENoSignature);
  const CertificatePtr certificate = findSigner(signature.store.get(), signer->Issuer, signer->SerialNumber);
  if (!certificate) return refuse(kTrustENoSignerCert);

  // A signer certificate that has expired since the file was timestamped
  // still counts.
  ASSIGN_OR_RETURN(std::optional<Timestamp> timestamp, readTimestamp(*signer, signature.store.get()));
  if (!timestamp) return verifySignerChain(certificate.get(), signature.store.get(), nullptr, params);
  TRY(verifyTimestampChain(*timestamp, params));
  return verifySignerChain(certificate.get(), signature.store.get(), &timestamp->time, params);
}

}  // namespace

Status verifyFileTrust(const std::filesystem::path& file, const TrustParams& params) {
  const std::wstring& path = file.native();
  TRY(checkSubject(path));
  const LONG verdict = winVerifyTrust(path, params);
  if (verdict != 0) return refuse(static_cast<std::uint32_t>(verdict));
  return confirmTrust(path, params);
}

Result<std::vector<std::uint8_t>> signerCertificate(const std::filesystem::path& file) {
  const std::wstring& path = file.native();
  if (auto subject = checkSubject(path); !subject) {
    if (common::errors::codeOf(subject.error()) == trustCode(kTrustESubjectFormUnknown)) return refuse(kCryptENoMatch);
    return std::unexpected(subject.error());
  }
  ASSIGN_OR_RETURN(Signature signature, openSignature(path));
  auto info = MessageParam::get(signature.message.get(), CMSG_SIGNER_CERT_INFO_PARAM, 0);
  const CERT_INFO* id = info ? info->as<CERT_INFO>() : nullptr;
  if (id == nullptr) return fail("signer certificate info unavailable");
  const CertificatePtr certificate(
      CertFindCertificateInStore(signature.store.get(), kEncoding, 0, CERT_FIND_SUBJECT_CERT, id, nullptr));
  if (!certificate || certificate->cbCertEncoded == 0) return fail("signer certificate not found");
  return std::vector<std::uint8_t>(certificate->pbCertEncoded,
                                   certificate->pbCertEncoded + certificate->cbCertEncoded);
}

}  // namespace rix::platform
