/*
 * Checks that parseRFC3339 splits a timestamp into a UTC instant in whole seconds, a nanosecond
 * fraction and the offset as written, and that it refuses every other spelling. The DateTime tests
 * then show that isZero and ordering depend on the instant with its fraction and not on the
 * offset.
 */
#include "commands/date_time.h"

#include <gtest/gtest.h>

#include "support/matchers.h"

namespace rix::sync::commands {
namespace {

using namespace std::chrono;
using rix::testing::Succeeded;

TEST(ParseRFC3339, ReadsInstantFractionAndOffset) {
  // Each offset is subtracted to get the UTC instant: 09:30+02:00 gives 07:30 UTC, and 09:30-05:30
  // gives 15:00 UTC. Digits past the ninth are cut, not rounded. Year 1 at midnight is
  // DateTime::kZero.
  struct Case {
    std::string_view text;
    sys_seconds instant;
    nanoseconds fraction;
    std::chrono::seconds offset;
  } cases[] = {
      {"2020-01-01T00:00:00Z", sys_days{2020y / 1 / 1}, 0ns, 0s},
      {"2020-01-01t00:00:00z", sys_days{2020y / 1 / 1}, 0ns, 0s},
      {"2026-04-07T09:30:00+02:00", sys_days{2026y / 4 / 7} + 7h + 30min, 0ns, 2h},
      {"2026-04-07T09:30:00-05:30", sys_days{2026y / 4 / 7} + 15h, 0ns, -(5h + 30min)},
      {"2024-02-29T23:59:59.5Z", sys_days{2024y / 2 / 29} + 23h + 59min + 59s, 500ms, 0s},
      {"2024-01-01T00:00:00.123456789Z", sys_days{2024y / 1 / 1}, 123456789ns, 0s},
      {"2024-01-01T00:00:00.1234567891234Z", sys_days{2024y / 1 / 1}, 123456789ns, 0s},  // cut to ns
      {"2024-01-01T00:30:00+01:00", sys_days{2023y / 12 / 31} + 23h + 30min, 0ns, 1h},   // day before in UTC
      {"0001-01-01T00:00:00Z", DateTime::kZero, 0ns, 0s},
      {"9999-12-31T23:59:59Z", sys_days{9999y / 12 / 31} + 23h + 59min + 59s, 0ns, 0s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<DateTime> t = parseRFC3339(c.text);
    ASSERT_THAT(t, Succeeded());
    EXPECT_EQ(t->seconds, c.instant);
    EXPECT_EQ(t->fraction, c.fraction);
    EXPECT_EQ(t->offset, c.offset);
  }
}

// The refused texts cover a missing or lower-precision time part, a space separator, one-digit
// fields, impossible dates or times, a leap second, offsets without a colon or beyond 23:59, and
// surrounding blanks or junk.
TEST(ParseRFC3339, RefusesAnythingElse) {
  for (std::string_view text : {
           "", "yesterday", "2020-01-01", "2020-01-01T00:00:00", "2020-01-01 00:00:00Z",
           "2020-1-01T00:00:00Z", "2020-01-01T00:00Z", "2020-13-01T00:00:00Z", "2020-00-10T00:00:00Z",
           "2021-02-29T00:00:00Z", "2020-04-31T00:00:00Z", "2020-01-01T24:00:00Z", "2020-01-01T00:60:00Z",
           "2016-12-31T23:59:60Z",  // leap second
           "2020-01-01T00:00:00.Z", "2020-01-01T00:00:00+0100", "2020-01-01T00:00:00+01", "2020-01-01T00:00:00+24:00",
           "2020-01-01T00:00:00+01:60", "2020-01-01T00:00:00Zjunk", "2020-01-01T00:00:00Z ", " 2020-01-01T00:00:00Z",
           "+2020-01-01T00:00:00Z", "2020-01-01T00:00:00UTC", "20200101T000000Z",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseRFC3339(text).has_value());
  }
}

TEST(DateTime, ZeroAndOrderingAreByInstant) {
  EXPECT_TRUE(DateTime{}.isZero());
  EXPECT_FALSE(parseRFC3339("2020-01-01T00:00:00Z")->isZero());
  // A fraction alone is enough to make a value non-zero, even at year 1 midnight.
  EXPECT_FALSE(parseRFC3339("0001-01-01T00:00:00.5Z")->isZero());

  // The same instant written in two zones is equal; offsets do not order.
  EXPECT_EQ(*parseRFC3339("2020-01-01T02:00:00+02:00"), *parseRFC3339("2020-01-01T00:00:00Z"));
  EXPECT_LT(*parseRFC3339("2020-01-01T00:00:00Z"), *parseRFC3339("2020-01-01T00:00:00.000000001Z"));
  // 01:00+02:00 is 23:00 UTC on the day before, so it sorts before midnight Z.
  EXPECT_LT(*parseRFC3339("2020-01-01T01:00:00+02:00"), *parseRFC3339("2020-01-01T00:00:00Z"));
  // A default DateTime is year 1, which is earlier than the Unix epoch.
  EXPECT_LT(DateTime{}, *parseRFC3339("1970-01-01T00:00:00Z"));
}

}  // namespace
}  // namespace rix::sync::commands
