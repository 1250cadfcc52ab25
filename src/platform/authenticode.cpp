/*
 * Maps the Windows trust error numbers declared in authenticode.h to fixed English texts, so a
 * refusal reads the same on every system and in every display language. Any other number gives
 * nullptr, which a caller must check before using the text.
 */
#include "platform/authenticode.h"

namespace rix::platform {

// Every case returns a string literal, which has static storage, so the pointer stays valid for
// the whole process and must not be freed.
const char* trustErrorText(std::uint32_t hresult) {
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
    // One text covers expiry judged against the current clock and against a timestamp, because a
    // timestamped signer's chain is judged at the time the timestamp states.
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
    // These two are Win32 errors in HRESULT form, so they fall outside the trust and crypto ranges
    // of the cases above.
    case kFileNotFound: return "The system cannot find the file specified.";
    case kAccessDenied: return "Access is denied.";
    // Unlisted numbers, 0 included, get nullptr rather than a generic text.
    default: return nullptr;
  }
}

}  // namespace rix::platform
