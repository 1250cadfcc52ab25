#include "common/errors/format.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace rix::common::errors {
namespace {

using namespace std::chrono_literals;

TEST(Quote, EscapesAsGoDoes) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},  // printable stays
      {"\xff" "a", R"("\xffa")"},                                     // invalid byte
      {"\xc2\xa0", R"("\u00a0")"},                                    // no-break space
      {"\xe2\x80\x8b", R"("\u200b")"},                                // format character
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},                        // tag character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quote(c.in), c.want);
  }
}

TEST(Duration, FormatsAsGoDoes) {
  struct Case {
    std::chrono::nanoseconds in;
    std::string_view want;
  } cases[] = {
      {0ns, "0s"},         {1ns, "1ns"},          {1500ns, "1.5µs"},     {500ms, "500ms"},
      {1500ms, "1.5s"},    {1s, "1s"},            {60s, "1m0s"},         {90s, "1m30s"},
      {3600s, "1h0m0s"},   {7384500ms, "2h3m4.5s"}, {-1500ms, "-1.5s"},  {5s, "5s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatDuration(c.in), c.want);
  }
}

TEST(Timestamp, LocalRoundTripAndStrictParsing) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  auto t = parseLocalTimestamp("2026-03-29 03:30:00");  // just after the DST change
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(formatLocalTimestamp(*t), "2026-03-29 03:30:00");
  EXPECT_EQ(formatLocalTimestamp(*parseLocalTimestamp("2026-12-31 23:59:59")), "2026-12-31 23:59:59");
  for (std::string_view bad : {"", "2026-12-31", "2026-12-31T23:59:59", "2026-13-01 00:00:00",
                               "2026-02-30 10:00:00", "2026-1-01 00:00:00 ", "abcd-ef-gh ij:kl:mn"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseLocalTimestamp(bad).has_value());
  }
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace rix::common::errors
