/*
 * Parses feed dates into system_clock instants. A small Scanner walks the text with a cursor, and
 * each call consumes a literal, a digit field, a three-letter name or a time zone. parseLayout
 * runs one layout over a fresh Scanner, so any mismatch simply ends that layout, and converts the
 * fields to UTC seconds. parseRSSDate tries the four layouts in order, falls back to RFC 3339, and
 * keeps only instants the clock can hold.
 */
#include <array>
#include <cctype>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "commands/date_time.h"
#include "common/text/text.h"
#include "news/news.h"

namespace rix::sync::news {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::sys_seconds;

constexpr std::array<std::string_view, 7> kWeekdays = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
// Indexes serve as positions: a month's index plus one is its number, and the weekday's index is
// not used afterwards.
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

struct ZoneName {
  std::string_view name;
  int hoursEast;
};
// The zones RFC 822 names; any other name is taken as UTC.
constexpr std::array<ZoneName, 11> kZones = {{{"UT", 0}, {"GMT", 0}, {"UTC", 0}, {"EST", -5}, {"EDT", -4},
                                              {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8},
                                              {"PDT", -7}}};

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  bool done() const { return i_ == s_.size(); }
  bool literal(std::string_view l) {
    if (s_.substr(i_, l.size()) != l) return false;
    i_ += l.size();
    return true;
  }
  // min..max decimal digits.
  bool number(std::size_t min, std::size_t max, int& out) {
    std::size_t n = 0;
    while (i_ + n < s_.size() && n < max && std::isdigit(static_cast<unsigned char>(s_[i_ + n]))) ++n;
    // A field of variable width takes every digit there is.
    const bool more = i_ + n < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + n]));
    // A variable field refuses a run longer than max, so "123" for a 1-2 digit day fails; a fixed
    // field just stops after max digits and leaves any extra digit to fail the next step.
    if (n < min || (min != max && more)) return false;
    // The digits were checked above and, as called in this file, number at most four, so the
    // conversion cannot fail or overflow.
    std::from_chars(s_.data() + i_, s_.data() + i_ + n, out);
    i_ += n;
    return true;
  }
  // One of `names` (three letters, any case); its index.
  template <std::size_t N>
  bool name(const std::array<std::string_view, N>& names, int& out) {
    // With fewer than three characters left, the word is shorter and matches no name.
    std::string word = common::text::asciiLower(s_.substr(i_, 3));
    for (std::size_t k = 0; k < N; ++k) {
      if (word == names[k]) {
        out = static_cast<int>(k);
        i_ += 3;
        return true;
      }
    }
    return false;
  }
  bool numericZone(seconds& offset) {
    if (i_ >= s_.size() || (s_[i_] != '+' && s_[i_] != '-')) return false;
    const bool west = s_[i_++] == '-';
    int hh = 0, mm = 0;
    // Hours are not bounded; "+0530" gives 5 h 30 min east and "-0700" gives minus 7 h.
    if (!number(2, 2, hh) || !number(2, 2, mm) || mm > 59) return false;
    offset = hours(hh) + minutes(mm);
    if (west) offset = -offset;
    return true;
  }
  bool zoneName(seconds& offset) {
    std::size_t n = 0;
    while (i_ + n < s_.size() && std::isupper(static_cast<unsigned char>(s_[i_ + n]))) ++n;
    // A zone name must be the rest of the text and consist of two to five capital letters, so "Z"
    // or a lowercase name fails.
    if (n < 2 || n > 5 || i_ + n != s_.size()) return false;
    const std::string_view zone = s_.substr(i_, n);
    i_ += n;
    offset = seconds(0);
    // Of the two-letter names, only "UT" is allowed.
    if (n == 2 && zone != "UT") return false;
    for (const ZoneName& z : kZones) {
      if (z.name == zone) offset = hours(z.hoursEast);
    }
    return true;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

struct Layout {
  bool weekday;     // "Mon, " first
  bool longYear;    // "2006" rather than "06"
  bool numericZone; // "-0700" rather than "MST"
};

std::optional<sys_seconds> parseLayout(std::string_view text, Layout layout) {
  Scanner s(text);
  int weekday = 0, day = 0, month = 0, year = 0, hh = 0, mm = 0, ss = 0;
  seconds offset{0};
  if (layout.weekday && !(s.name(kWeekdays, weekday) && s.literal(", "))) return std::nullopt;
  if (!s.number(1, 2, day) || !s.literal(" ") || !s.name(kMonths, month) || !s.literal(" ")) return std::nullopt;
  if (!s.number(layout.longYear ? 4 : 2, layout.longYear ? 4 : 2, year) || !s.literal(" ")) return std::nullopt;
  if (!s.number(1, 2, hh) || !s.literal(":") || !s.number(2, 2, mm)) return std::nullopt;
  // Seconds come only with the four-digit year: the two RFC 1123 layouts have them and the RFC 822
  // layouts do not.
  if (layout.longYear && !(s.literal(":") && s.number(2, 2, ss))) return std::nullopt;
  if (!s.literal(" ")) return std::nullopt;
  if (!(layout.numericZone ? s.numericZone(offset) : s.zoneName(offset)) || !s.done()) return std::nullopt;
  // Two-digit years 69 to 99 become 1969 to 1999, and 00 to 68 become 2000 to 2068.
  if (!layout.longYear) year += year >= 69 ? 1900 : 2000;
  if (hh > 23 || mm > 59 || ss > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month + 1)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // This rejects dates such as 31 Feb; the weekday name is never checked against the date.
  if (!date.ok()) return std::nullopt;
  // Subtracting the offset gives UTC: "Mon, 02 Jan 2006 15:04:05 -0700" is 15:04:05 plus 7 h,
  // which is 22:04:05 UTC.
  return sys_seconds(std::chrono::sys_days(date)) + hours(hh) + minutes(mm) + seconds(ss) - offset;
}

// Whether the instant fits the clock's range.
std::optional<TimePoint> representable(sys_seconds s, std::chrono::nanoseconds fraction = {}) {
  using std::chrono::duration_cast;
  // Staying one second inside each end of the clock's range leaves room to add a fraction smaller
  // than a second and cast to the clock's duration without overflow.
  constexpr auto kMin = duration_cast<seconds>(TimePoint::min().time_since_epoch()) + seconds(1);
  constexpr auto kMax = duration_cast<seconds>(TimePoint::max().time_since_epoch()) - seconds(1);
  if (s.time_since_epoch() < kMin || s.time_since_epoch() > kMax) return std::nullopt;
  return TimePoint(duration_cast<TimePoint::duration>(s.time_since_epoch() + fraction));
}

}  // namespace

Result<TimePoint> parseRSSDate(std::string_view text) {
  const std::string_view trimmed = common::text::trimSpace(text);
  if (trimmed.empty()) return fail(Error("empty date"));
  // The fields are weekday, long year and numeric zone. A text that matches a layout but lies
  // outside the clock's range falls through to the later layouts and to RFC 3339.
  static constexpr Layout kLayouts[] = {{true, true, true}, {true, true, false}, {false, false, true}, {false, false, false}};
  for (const Layout& layout : kLayouts) {
    if (auto s = parseLayout(trimmed, layout)) {
      if (auto t = representable(*s)) return *t;
    }
  }
  if (Result<commands::DateTime> t = commands::parseRFC3339(trimmed)) {
    if (auto p = representable(t->seconds, t->fraction)) return *p;
  }
  // The message quotes the text as given, before trimming.
  return fail(Error(fmt::format("unsupported date format: {}", text)));
}

}  // namespace rix::sync::news
