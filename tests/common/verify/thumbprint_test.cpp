/*
 * Checks thumbprint normalisation to upper-case hex and the exact-match pinning rule built on it.
 */
#include "common/verify/thumbprint.h"

#include <gtest/gtest.h>

namespace rix::common::verify {
namespace {

constexpr const char* kPin = "0A1B2C3D4E5F60718293A4B5C6D7E8F901234567";

TEST(Thumbprint, NormalisingKeepsHexDigitsOnly) {
  EXPECT_EQ(NormalizeThumbprint("0a:1b:2c"), "0A1B2C");
  // Every byte that is not a hex digit is dropped, including non-ASCII bytes and letters past F.
  EXPECT_EQ(NormalizeThumbprint(" de-AD be\xc3\xa9" "ef xyz "), "DEADBEEF");
  EXPECT_EQ(NormalizeThumbprint("12"), "12");  // length is not checked
  // Entries left empty after normalising are removed from the list.
  EXPECT_EQ(NormalizeThumbprints({"aa bb", " : ", "", "--", "cc"}), (std::vector<std::string>{"AABB", "CC"}));
}

TEST(Thumbprint, PinningAllowsOnlyListedThumbprints) {
  const std::string lowerWithColons = "0a:1b:2c:3d:4e:5f:60:71:82:93:a4:b5:c6:d7:e8:f9:01:23:45:67";
  EXPECT_TRUE(IsAllowedThumbprint(kPin, {lowerWithColons}));
  // Both the candidate and each pin are normalised before comparing.
  EXPECT_TRUE(IsAllowedThumbprint(lowerWithColons, {"other", kPin}));
  EXPECT_FALSE(IsAllowedThumbprint("0A1B2C3D4E5F60718293A4B5C6D7E8F901234568", {kPin}));
  // With a non-empty pin list, a blank or non-hex candidate does not match.
  EXPECT_FALSE(IsAllowedThumbprint("", {kPin}));
  EXPECT_FALSE(IsAllowedThumbprint("zz", {kPin}));
  EXPECT_FALSE(IsAllowedThumbprint("0A1B", {kPin}));  // exact, not a prefix
  // An empty list, or one of separators only, turns pinning off.
  EXPECT_TRUE(IsAllowedThumbprint("", {}));
  EXPECT_TRUE(IsAllowedThumbprint(kPin, {" : ", "  "}));
}

}  // namespace
}  // namespace rix::common::verify
