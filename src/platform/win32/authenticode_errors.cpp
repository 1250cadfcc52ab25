#include <fmt/format.h>

#include <string>

#include "platform/win32/authenticode_internal.h"
#include "platform/win32/wide.h"

namespace rix::platform::win32::authenticode {
namespace {

constexpr std::uint32_t fromWin32(DWORD error) { return 0x80070000u | (error & 0xFFFFu); }

// The numbers this system reports. Windows words some faults through other
// numbers depending on the call that met them (the chain engine and the
// revocation providers have their own); each fault is reported as one.
std::uint32_t reported(std::uint32_t native) {
  // Some calls leave a bare Win32 error number rather than its HRESULT.
  if (native != 0 && native <= 0xFFFFu) native = fromWin32(native);
  switch (native) {
    case fromWin32(ERROR_PATH_NOT_FOUND):
    case fromWin32(ERROR_INVALID_DRIVE):
    case fromWin32(ERROR_BAD_NETPATH):
    case fromWin32(ERROR_BAD_NET_NAME):
      return kFileNotFound;
    case static_cast<std::uint32_t>(CRYPT_E_REVOKED): return kCertERevoked;
    case static_cast<std::uint32_t>(CRYPT_E_NO_REVOCATION_CHECK):
    case static_cast<std::uint32_t>(CRYPT_E_REVOCATION_OFFLINE):
      return kCertERevocationFailure;
    case static_cast<std::uint32_t>(CERT_E_UNTRUSTEDTESTROOT): return kCertEUntrustedRoot;
    case 0: return kTrustESystemError;  // a failure that left no number
    default: return native;
  }
}

// The system's texts of the numbers this system reports, fixed so that
// they read the same whatever the display language.
const char* trustText(std::uint32_t hresult) {
  switch (hresult) {
    case kTrustENoSignature: return "No signature was present in the subject.";
    case kTrustESubjectFormUnknown:
      return "The form specified for the subject is not one supported or known by the specified trust provider.";
    case kTrustEBadDigest: return "The digital signature of the object did not verify.";
    case kTrustENoSignerCert: return "The certificate for the signer of the message is invalid or not found.";
    case kTrustECertSignature: return "The signature of the certificate cannot be verified.";
    case kTrustEBasicConstraints: return "A certificate's basic constraint extension has not been observed.";
    case kTrustESystemError: return "A system-level error occurred while verifying trust.";
    case kTrustECounterSigner: return "One of the counter signatures was invalid.";
    case kTrustETimeStamp:
      return "The timestamp signature and/or certificate could not be verified or is malformed.";
    case kCertEExpired:
      return "A required certificate is not within its validity period when verifying against the current "
             "system clock or the timestamp in the signed file.";
    case kCertECritical: return "A certificate contains an unknown extension that is marked 'critical'.";
    case kCertEUntrustedRoot:
      return "A certificate chain processed, but terminated in a root certificate which is not trusted by the "
             "trust provider.";
    case kCertEChaining: return "A certificate chain could not be built to a trusted root authority.";
    case kCertERevoked: return "A certificate was explicitly revoked by its issuer.";
    case kCertERevocationFailure:
      return "The revocation process could not continue - the certificate(s) could not be checked.";
    case kCertEWrongUsage: return "The certificate is not valid for the requested usage.";
    case kCryptEHashValue: return "The hash value is not correct.";
    case kCryptEAttributesMissing:
      return "The cryptographic message does not contain all of the requested attributes.";
    case kCryptEFileError: return "An error occurred while reading or writing to a file.";
    case kCryptENoMatch: return "Cannot find the requested object.";
    case kCryptEAsn1BadTag: return "ASN1 bad tag value met.";
    case kNteBadSignature: return "Invalid Signature.";
    case kNteBadAlgid: return "Invalid algorithm specified.";
    case kFileNotFound: return "The system cannot find the file specified.";
    case kAccessDenied: return "Access is denied.";
    default: return nullptr;
  }
}

// Any other number as the system words it.
std::string systemText(std::uint32_t hresult) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, hresult, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                     reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const LocalPtr<wchar_t> owner(text);
  std::string message = length != 0 ? narrow(std::wstring_view(text, length)) : std::string();
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? fmt::format("Unknown error 0x{:08x}.", hresult) : message;
}

}  // namespace

Error trustError(std::uint32_t native) {
  using common::errors::Kind;
  const std::uint32_t hresult = reported(native);
  const char* text = trustText(hresult);
  std::string message = text != nullptr ? std::string(text) : systemText(hresult);
  const Kind kind = hresult == kFileNotFound ? Kind::NotFound
                    : hresult == kAccessDenied ? Kind::AccessDenied
                                               : Kind::Other;
  return Error(std::move(message), kind, trustCode(hresult));
}

std::unexpected<Error> refuseLastError() { return refuse(GetLastError()); }

}  // namespace rix::platform::win32::authenticode
