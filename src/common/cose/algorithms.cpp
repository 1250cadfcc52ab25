/*
 * Holds constant tables of the known COSE algorithms and elliptic curves, and looks entries up by
 * number or name with a linear scan. A miss gives nullptr, nullopt, an empty view or the bare
 * number.
 */
#include "common/cose/algorithms.h"

#include <fmt/format.h>

#include <array>

#include "common/text/text.h"

namespace rix::common::cose {
namespace {

// Each row gives id, name, scheme, digest, curve and key bytes. The RSA rows carry no curve or key
// length, and the AES-GCM rows have an empty digest. ES512's 66 is 521 bits rounded up to whole
// bytes.
constexpr std::array<AlgorithmInfo, 12> kAlgorithms = {{
    {kES256, "ES256", Scheme::ECDSA, "SHA256", kCurveP256, 32},
    {kES384, "ES384", Scheme::ECDSA, "SHA384", kCurveP384, 48},
    {kES512, "ES512", Scheme::ECDSA, "SHA512", kCurveP521, 66},
    {kPS256, "PS256", Scheme::RSAPSS, "SHA256", 0, 0},
    {kPS384, "PS384", Scheme::RSAPSS, "SHA384", 0, 0},
    {kPS512, "PS512", Scheme::RSAPSS, "SHA512", 0, 0},
    {kRS256, "RS256", Scheme::RSAPKCS1, "SHA256", 0, 0},
    {kRS384, "RS384", Scheme::RSAPKCS1, "SHA384", 0, 0},
    {kRS512, "RS512", Scheme::RSAPKCS1, "SHA512", 0, 0},
    {kA128GCM, "A128GCM", Scheme::AESGCM, "", 0, 16},
    {kA192GCM, "A192GCM", Scheme::AESGCM, "", 0, 24},
    {kA256GCM, "A256GCM", Scheme::AESGCM, "", 0, 32},
}};

struct Curve {
  int64_t id;
  std::string_view name;
  std::string_view group;
};
constexpr std::array<Curve, 3> kCurves = {{
    {kCurveP256, "P-256", "prime256v1"},
    {kCurveP384, "P-384", "secp384r1"},
    {kCurveP521, "P-521", "secp521r1"},
}};

}  // namespace

const AlgorithmInfo* findAlgorithm(int64_t id) {
  for (const auto& a : kAlgorithms) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

const AlgorithmInfo* findAlgorithm(std::string_view name) {
  for (const auto& a : kAlgorithms) {
    // Both sides are lowered before comparing, so "es256" and "Es256" both find ES256.
    if (text::asciiLower(a.name) == text::asciiLower(name)) return &a;
  }
  return nullptr;
}

std::string algorithmName(int64_t id) {
  // -7 gives "ES256 (-7)", and an unknown 99 gives "99".
  if (const AlgorithmInfo* a = findAlgorithm(id)) return fmt::format("{} ({})", a->name, id);
  return fmt::format("{}", id);
}

std::string_view curveGroupName(int64_t curve) {
  for (const auto& c : kCurves) {
    if (c.id == curve) return c.group;
  }
  return {};
}

std::optional<int64_t> curveFromGroupName(std::string_view group) {
  for (const auto& c : kCurves) {
    // Matches the group name exactly, with no case folding, unlike the algorithm name lookup.
    if (c.group == group) return c.id;
  }
  return std::nullopt;
}

std::string curveName(int64_t curve) {
  for (const auto& c : kCurves) {
    if (c.id == curve) return std::string(c.name);
  }
  return fmt::format("{}", curve);
}

}  // namespace rix::common::cose
