/*
 * Parses RFC 3339 timestamps by fixed character positions. Small helpers read digits and single
 * characters with bounds checks. parseRFC3339 validates the fixed date-time part, an optional
 * fraction and the zone in that order, then turns the wall time into a UTC instant by subtracting
 * the offset. Any malformed or out-of-range piece gives the same error, which quotes the input.
 */
#include "commands/date_time.h"

#include <cstddef>
#include <optional>

#include "common/errors/format.h"

namespace rix::sync::commands {
namespace {

// The decimal number of exactly `count` digits at `pos`, if it is one.
std::optional<int> digitsAt(std::string_view text, std::size_t pos, std::size_t count) {
  // Bounds are checked first so a short text fails instead of being read past its end; for
  // "2026-04", two digits at 5 give 4, but two digits at 8 give nullopt.
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool charAt(std::string_view text, std::size_t pos, char want) {
  return pos < text.size() && text[pos] == want;
}

bool letterAt(std::string_view text, std::size_t pos, char upper) {
  // Accepts the given upper-case letter or its lower-case form, found by shifting from 'A' to 'a';
  // callers pass only 'T' and 'Z'.
  return charAt(text, pos, upper) || charAt(text, pos, static_cast<char>(upper - 'A' + 'a'));
}

}  // namespace

Result<DateTime> parseRFC3339(std::string_view text) {
  using namespace std::chrono;
  auto invalid = [&] { return common::errors::failf("invalid RFC 3339 time {}", common::errors::quote(text)); };

  // Fixed part: YYYY-MM-DDTHH:MM:SS
  auto y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
  auto h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s || !charAt(text, 4, '-') || !charAt(text, 7, '-') ||
      !letterAt(text, 10, 'T') || !charAt(text, 13, ':') || !charAt(text, 16, ':')) {
    return invalid();
  }
  year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // year_month_day::ok rejects impossible dates such as February 30, and a seconds value of 60 is
  // refused here, so leap seconds fail.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return invalid();

  std::size_t pos = 19;
  nanoseconds fraction{0};
  if (charAt(text, pos, '.')) {
    std::size_t first = ++pos;
    // Each digit after the dot is weighted by the next lower power of ten in nanoseconds: ".25"
    // gives 2*100000000 + 5*10000000, which is 250 ms; after the ninth digit scale is 0, so
    // further digits add nothing.
    long long scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      fraction += nanoseconds{(text[pos] - '0') * scale};
      scale /= 10;
      ++pos;
    }
    // A dot with no digit after it is refused.
    if (pos == first) return invalid();
  }

  seconds offset{0};
  if (letterAt(text, pos, 'Z')) {
    ++pos;
  } else if (charAt(text, pos, '+') || charAt(text, pos, '-')) {
    // The offset must be sign, two digits, colon, two digits, which is six characters in all, the
    // span the pos += 6 below skips.
    auto oh = digitsAt(text, pos + 1, 2), om = digitsAt(text, pos + 4, 2);
    if (!oh || !om || !charAt(text, pos + 3, ':') || *oh > 23 || *om > 59) return invalid();
    offset = hours{*oh} + minutes{*om};
    if (text[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return invalid();
  }
  // Any characters after the zone make the whole text invalid.
  if (pos != text.size()) return invalid();

  // The fields are wall time in the written zone; subtracting the offset gives UTC, so
  // "09:30:00+02:00" becomes 07:30:00 UTC while offset keeps +2h for display.
  sys_seconds local = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s};
  return DateTime{.seconds = local - offset, .fraction = fraction, .offset = offset};
}

}  // namespace rix::sync::commands
