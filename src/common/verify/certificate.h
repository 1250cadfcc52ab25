// A parsed X.509 certificate, as far as signer policy looks at it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/errors/errors.h"

namespace rix::common::verify {

class Certificate {
 public:
  // Parses one DER certificate; trailing bytes are refused.
  [[nodiscard]] static Result<Certificate> parse(std::span<const std::uint8_t> der);

  const std::vector<std::uint8_t>& der() const { return der_; }
  // Subject Organization values in certificate order.
  const std::vector<std::string>& organizations() const { return organizations_; }
  // Subject Common Name (the last one when there are several); empty when absent.
  const std::string& commonName() const { return commonName_; }
  // SHA-1 of the DER encoding, 40 upper-case hex digits.
  std::string thumbprint() const;

 private:
  std::vector<std::uint8_t> der_;
  std::vector<std::string> organizations_;
  std::string commonName_;
};

// The first subject O value, trimmed, when there is one; otherwise the
// subject CN, trimmed. Empty means unknown.
std::string signerOrganizationOf(const Certificate& cert);

}  // namespace rix::common::verify
