#include "common/timestamp/timestamp.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace rix::common::timestamp {
namespace {

TEST(Timestamp, LocalRoundTripAndStrictParsing) {
  rix::testing::ScopedEnv env;
  env.set("TZ", "Europe/Berlin");
  auto t = parseLocalTimestamp("2026-03-29 03:30:00");  // just after the clock change
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(formatLocalTimestamp(*t), "2026-03-29 03:30:00");
  EXPECT_EQ(formatLocalTimestamp(*parseLocalTimestamp("2026-12-31 23:59:59")), "2026-12-31 23:59:59");
  // The zone is read as it is now, not as it was when first asked.
  const auto noon = parseLocalTimestamp("2026-07-01 12:00:00");
  env.set("TZ", "UTC");
  EXPECT_EQ(formatLocalTimestamp(*noon), "2026-07-01 10:00:00");
  for (std::string_view bad : {"", "2026-12-31", "2026-12-31T23:59:59", "2026-13-01 00:00:00",
                               "2026-02-30 10:00:00", "2026-1-01 00:00:00 ", "abcd-ef-gh ij:kl:mn",
                               "2026-12-31 24:00:00"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseLocalTimestamp(bad).has_value());
  }
}

}  // namespace
}  // namespace rix::common::timestamp
