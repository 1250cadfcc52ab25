/*
 * Checks trimming and blank-dropping of signer organisation lists, the fallback to built-in
 * defaults, and membership tests that ignore case.
 */
#include "common/verify/signers.h"

#include <gtest/gtest.h>

namespace rix::common::verify {
namespace {

// Duplicates and order are kept; only entries that trim to nothing are removed.
TEST(Signers, NormalisingTrimsAndDropsBlanksInOrder) {
  EXPECT_EQ(normalizeAllowedSigners({"  B ", "", " \t", "A", "B"}),
            (std::vector<std::string>{"B", "A", "B"}));
}

TEST(Signers, EffectiveListFallsBackToTheDefaults) {
  // A list of blanks alone counts as empty.
  EXPECT_EQ(EffectiveAllowedSigners({" ", ""}), DefaultSignerOrganizations());
  EXPECT_EQ(DefaultSignerOrganizations(),
            (std::vector<std::string>{"Brindle Software Inc.", "OpenJS Foundation", "Node.js Foundation"}));
  EXPECT_EQ(EffectiveAllowedSigners({" Acme "}), (std::vector<std::string>{"Acme"}));
}

// Comparison trims both sides and ignores letter case, including for the non-ASCII entry, as the
// STRASSE GMBH row shows.
TEST(Signers, AllowedUnderCaseFolding) {
  const std::vector<std::string> allowed = {" Brindle Software Inc. ", "Stra\xc3\x9f" "e GmbH"};
  struct Case {
    const char* org;
    bool want;
  } cases[] = {
      {"brindle software inc.", true}, {"  BRINDLE SOFTWARE INC.\n", true}, {"STRASSE GMBH", true},
      {"Brindle Software", false},     {"", false},                          {"   ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.org);
    EXPECT_EQ(IsAllowedSigner(c.org, allowed), c.want);
  }
  // Unlike thumbprint pinning, an empty allowed list rejects the organisation.
  EXPECT_FALSE(IsAllowedSigner("Brindle Software Inc.", {}));
}

}  // namespace
}  // namespace rix::common::verify
