/*
 * Tests that quote and formatDuration give the same text as Go's strconv.Quote and
 * time.Duration.String.
 */
#include "common/errors/format.h"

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

// Below a second, one unit is used with a trimmed fraction. From a second up, hours and minutes
// are written with every smaller unit after them, even when zero, as in 1h0m0s.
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

}  // namespace
}  // namespace rix::common::errors
