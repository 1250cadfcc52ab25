// COSE algorithm identifiers (RFC 9053) this package knows, with what each
// needs of a key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rix::common::cose {

inline constexpr int64_t kA128GCM = 1;
inline constexpr int64_t kA192GCM = 2;
inline constexpr int64_t kA256GCM = 3;
inline constexpr int64_t kES256 = -7;
inline constexpr int64_t kES384 = -35;
inline constexpr int64_t kES512 = -36;
inline constexpr int64_t kPS256 = -37;
inline constexpr int64_t kPS384 = -38;
inline constexpr int64_t kPS512 = -39;
inline constexpr int64_t kRS256 = -257;
inline constexpr int64_t kRS384 = -258;
inline constexpr int64_t kRS512 = -259;

enum class Scheme { ECDSA, RSAPKCS1, RSAPSS, AESGCM };

struct AlgorithmInfo {
  int64_t id;
  std::string_view name;  // "ES256"
  Scheme scheme;
  std::string_view digest;  // OpenSSL digest name; empty for AEADs
  int64_t curve;            // COSE curve of ECDSA algorithms, else 0
  size_t keyBytes;          // ECDSA coordinate or AES key length
};

// The table entry of a known algorithm, or nullptr.
const AlgorithmInfo* findAlgorithm(int64_t id);
// The algorithm named `name` (case-insensitive), or nullptr.
const AlgorithmInfo* findAlgorithm(std::string_view name);
// "ES256 (-7)" for known algorithms, else the number.
std::string algorithmName(int64_t id);

// COSE key types and elliptic curves (RFC 9053).
inline constexpr int64_t kKeyTypeEC2 = 2;
inline constexpr int64_t kKeyTypeRSA = 3;
inline constexpr int64_t kKeyTypeSymmetric = 4;
inline constexpr int64_t kCurveP256 = 1;
inline constexpr int64_t kCurveP384 = 2;
inline constexpr int64_t kCurveP521 = 3;

// OpenSSL's group name of a COSE curve ("prime256v1"), or empty.
std::string_view curveGroupName(int64_t curve);
// The COSE curve of an OpenSSL group name, or nullopt.
std::optional<int64_t> curveFromGroupName(std::string_view group);
// "P-256" for known curves, else the number.
std::string curveName(int64_t curve);

}  // namespace rix::common::cose
