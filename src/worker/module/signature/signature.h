// File signature inspection for worker scripts: who signed a file's
// embedded Authenticode signature, and whether the file is trusted.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/errors/errors.h"

namespace rix::sync::worker::module {

// The signing certificate of a file, described.
struct SignatureDescription {
  std::string subject;  // distinguished name, RFC 2253 style
  std::string issuer;
  std::string commonName;
  std::string organization;  // the Organization values joined with ", "
  std::vector<std::string> organizations;
  std::string serialNumber;  // upper-case hex, no leading zeros, "-" when negative
  std::string notBefore;     // UTC, YYYY-MM-DDTHH:MM:SSZ
  std::string notAfter;
  bool validNow = false;  // notBefore <= now <= notAfter
  bool expired = false;   // now > notAfter
  std::string signatureAlgorithm;  // "SHA256-RSA", "ECDSA-SHA384", ...; "0" when unknown
  std::string thumbprintSha1;      // 40 upper-case hex digits

  using Value = std::variant<std::string, bool, std::vector<std::string>>;
  // The twelve entries by their script-facing keys.
  std::map<std::string, Value> entries() const;
};

// Describes a DER certificate as of `now`.
[[nodiscard]] Result<SignatureDescription> describeCertificate(std::span<const std::uint8_t> der,
                                                               std::chrono::system_clock::time_point now);

// The description of the signer certificate of the file's embedded
// signature, or none when the file has none (or it cannot be read). Only a
// file that cannot be queried is an error. Nothing is verified.
[[nodiscard]] Result<std::optional<SignatureDescription>> getFileSignature(const std::filesystem::path& file);

// The Authenticode trust verdict for the file with the configured revocation
// mode; a refusal is false, not an error. Only a file that cannot be queried
// is an error.
[[nodiscard]] Result<bool> verifyFileSignature(const std::filesystem::path& file);

}  // namespace rix::sync::worker::module
