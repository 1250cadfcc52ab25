/*
 * Checks how revocation mode text is parsed, how runtime checks narrow the result, and which
 * trust-check parameters each mode produces.
 */
#include "common/verify/revocation.h"

#include <gtest/gtest.h>

namespace rix::common::verify {
namespace {

// The fallback is used only when the text is blank or unrecognised, as the two "yes" rows show,
// and an empty fallback gives online.
TEST(RevocationMode, ParsesSpellingsAfterTrimmingAndLowerCasing) {
  struct Case {
    const char* text;
    const char* fallback;
    const char* want;
  } cases[] = {
      {"online", "", "online"},          {"full", "", "online"},          {"WholeChain", "", "online"},
      {" Cache-Only ", "", "cached"},    {"cache", "", "cached"},         {"cache_only", "", "cached"},
      {"cached", "disabled", "cached"},  {"0", "", "disabled"},           {"\tOFF\n", "", "disabled"},
      {"none", "online", "disabled"},    {"yes", "disabled", "disabled"}, {"yes", "", "online"},
      {"", "cached", "cached"},          {"", "", "online"},              {"on line", "", "online"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseRevocationMode(c.text, c.fallback), c.want);
  }
}

// Matching is exact, so a mode must already be parsed and lower-cased: "Online" passes through
// untouched.
TEST(RevocationMode, RuntimeClampOnlyTouchesOnlineAndEmpty) {
  EXPECT_EQ(ClampRuntimeRevocationMode("online"), "cached");
  EXPECT_EQ(ClampRuntimeRevocationMode(""), "cached");
  EXPECT_EQ(ClampRuntimeRevocationMode("Online"), "Online");
  EXPECT_EQ(ClampRuntimeRevocationMode("cached"), "cached");
  EXPECT_EQ(ClampRuntimeRevocationMode("disabled"), "disabled");
}

// Only the exact strings online and cached turn checks on, and cached differs from online only by
// the 0x4 bit; the other cases, including case and blank variants, get checks off.
TEST(RevocationMode, WinTrustParametersEnableRevocationOnlyForExactModes) {
  struct Case {
    const char* mode;
    std::uint32_t checks;
    std::uint32_t flags;
  } cases[] = {
      {"online", 1, 0x100},   {"cached", 1, 0x104},     {"disabled", 0, 0x100},
      {"Online", 0, 0x100},   {" cached", 0, 0x100},    {"", 0, 0x100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(wintrustRevocationParams(c.mode), (platform::TrustParams{c.checks, c.flags}));
  }
  // A configured "cache" checks revocation from the cache.
  EXPECT_EQ(wintrustRevocationParams(SeedRevocationMode("cache")), (platform::TrustParams{1, 0x104}));
  // Unknown configured text falls back to online.
  EXPECT_EQ(SeedRevocationMode("bogus"), "online");
}

}  // namespace
}  // namespace rix::common::verify
