// The faults a certificate chain can have, and the trust error each gives:
// a chain is refused with the error of its most serious fault, in the same
// precedence whatever order the chain engine found them in. Shared by the
// signature checkers of both systems.
#pragma once

#include <cstdint>

#include "platform/authenticode.h"

namespace rix::platform::chain {

enum Fault : unsigned {
  kBadCertSignature = 1u << 0,
  kUntrustedRoot = 1u << 1,
  kPartialChain = 1u << 2,
  kNotTimeValid = 1u << 3,
  kRevoked = 1u << 4,
  kRevocationUnknown = 1u << 5,
  kWrongUsage = 1u << 6,
  kCriticalExtension = 1u << 7,
  kBasicConstraints = 1u << 8,
  kOther = 1u << 9,
};

// The trust error of the most serious of `faults` (a set of Fault bits);
// 0 for none.
constexpr std::uint32_t worstTrustError(unsigned faults) {
  constexpr struct {
    Fault fault;
    std::uint32_t hresult;
  } kPrecedence[] = {
      {kBadCertSignature, kTrustECertSignature}, {kUntrustedRoot, kCertEUntrustedRoot},
      {kPartialChain, kCertEChaining},           {kNotTimeValid, kCertEExpired},
      {kRevoked, kCertERevoked},                 {kRevocationUnknown, kCertERevocationFailure},
      {kWrongUsage, kCertEWrongUsage},           {kCriticalExtension, kCertECritical},
      {kBasicConstraints, kTrustEBasicConstraints}, {kOther, kCertEChaining},
  };
  for (const auto& p : kPrecedence) {
    if ((faults & p.fault) != 0) return p.hresult;
  }
  return 0;
}

}  // namespace rix::platform::chain
