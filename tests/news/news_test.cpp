// Reading news feed documents: RSS first, Atom otherwise, and their dates
// and links.
#include "news/news.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rix::sync::news {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

// Builds a UTC time point from a calendar day plus a time of day; for example, 2024-01-02 plus 12h
// is noon that day.
TimePoint utc(std::chrono::year_month_day d, std::chrono::seconds time) { return sys_days(d) + time; }

// Every accepted row names the same instant. 14:00 at +0200 and 07:00 EST both come to 12:00 UTC,
// and "02 Jan 24 04:00 -0800" reads the year as 2024 and adds eight hours. Outer spaces and
// lower-case names are accepted. Refused are a day the month lacks, hour 24, missing seconds in
// the four-digit-year layout, a two-digit offset, trailing words, a year the clock cannot hold and
// a bare date.
TEST(ParseRSSDate, EveryLayoutAndWhatIsRefused) {
  using std::chrono::January;
  using std::chrono::year;
  const TimePoint noon = utc(year(2024) / January / 2, 12h);
  struct Case {
    std::string text;
    std::optional<TimePoint> want;  // none: refused
  } cases[] = {
      {"Tue, 02 Jan 2024 14:00:00 +0200", noon},
      {"  Tue, 02 Jan 2024 12:00:00 GMT ", noon},
      {"Tue, 02 Jan 2024 07:00:00 EST", noon},
      {"tue, 2 jan 2024 12:00:00 UT", noon},
      {"Tue, 02 Jan 2024 12:00:00 XYZ", noon},  // an unknown zone name is taken as UTC
      {"02 Jan 24 04:00 -0800", noon},
      {"02 Jan 24 12:00 UTC", noon},
      {"2024-01-02T12:00:00Z", noon},
      {"2024-01-02T13:00:00.5+01:00", noon + 500ms},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"Tue, 30 Feb 2024 12:00:00 GMT", std::nullopt},
      {"Tue, 02 Jan 2024 24:00:00 GMT", std::nullopt},
      {"Tue, 02 Jan 2024 12:00 GMT", std::nullopt},
      {"Tue, 02 Jan 2024 12:00:00 +02", std::nullopt},
      {"Tue, 02 Jan 2024 12:00:00 GMT trailing", std::nullopt},
      {"Tue, 02 Jan 9999 12:00:00 GMT", std::nullopt},  // beyond the clock
      {"2024-01-02", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<TimePoint> got = parseRSSDate(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
      // The empty string has its own message; every other refusal quotes the text back.
      EXPECT_EQ(got.error().message(), c.text.empty() ? "empty date" : "unsupported date format: " + c.text);
    }
  }
}

// rel is compared after trimming and ignoring case, and an empty rel counts as alternate. With no
// alternate link, the first link that has a non-blank href or text wins, its href before its text.
// A self link with a blank href therefore gives its text "t" ahead of a later enclosure's address.
// Results are trimmed, and all-blank links give "".
TEST(ResolveAtomLink, AlternateFirstThenAnyAddressThenText) {
  struct Case {
    const char* name;
    std::vector<AtomLink> links;
    std::string want;
  } cases[] = {
      {"alternate after self", {{"self", "https://s", ""}, {" ALTERNATE ", " https://a ", ""}}, "https://a"},
      {"untyped counts as alternate", {{"self", "https://s", ""}, {"", "https://u", ""}}, "https://u"},
      {"any address", {{"self", " ", "t"}, {"enclosure", "https://e", ""}}, "t"},
      {"address of a typed link", {{"self", "https://s", "t"}}, "https://s"},
      {"text only", {{"", "", "  https://t  "}}, "https://t"},
      {"nothing", {{"", " ", " "}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolveAtomLink(c.links), c.want);
  }
}

// Titles and descriptions are trimmed, with entities and CDATA joined into one string. A pubDate
// that cannot be read leaves Date empty instead of failing the feed.
TEST(ParseEntries, RssItemsInOrder) {
  auto got = ParseEntries(R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>News</title>
  <item><title> First &amp; <![CDATA[<b>best</b>]]> </title><description> d1 </description>
        <pubDate>Tue, 02 Jan 2024 12:00:00 GMT</pubDate><link> https://x/1 </link></item>
  <item><title>Second</title><pubDate>not a date</pubDate></item>
</channel></rss>)");
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].Title, "First & <b>best</b>");
  EXPECT_EQ((*got)[0].Description, "d1");
  EXPECT_EQ((*got)[0].URL, "https://x/1");
  EXPECT_EQ((*got)[0].Date, utc(std::chrono::year(2024) / 1 / 2, 12h));
  EXPECT_EQ((*got)[1].Title, "Second");
  EXPECT_FALSE((*got)[1].Date);
}

// A blank summary falls back to content, and an unreadable updated falls back to published. An
// RSS-style pubDate is also read inside an Atom entry, and an entry with no date has an empty
// Date.
TEST(ParseEntries, AtomWhenThereAreNoRssItems) {
  auto got = ParseEntries(R"(<feed xmlns="http://www.w3.org/2005/Atom">
  <entry><title>A</title><summary> </summary><content>from content</content>
    <updated>bad</updated><published>2024-01-02T12:00:00Z</published>
    <link rel="self" href="https://x/self"/><link href="https://x/a"/></entry>
  <entry><title>B</title><summary>s</summary><pubDate>Tue, 02 Jan 2024 12:00:00 GMT</pubDate></entry>
  <entry><title>C</title></entry>
</feed>)");
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].Description, "from content");
  EXPECT_EQ((*got)[0].URL, "https://x/a");
  EXPECT_EQ((*got)[0].Date, utc(std::chrono::year(2024) / 1 / 2, 12h));
  EXPECT_EQ((*got)[1].Description, "s");
  EXPECT_EQ((*got)[1].Date, utc(std::chrono::year(2024) / 1 / 2, 12h));
  EXPECT_FALSE((*got)[2].Date);
}

// A channel with no items is read as Atom, so a well-formed RSS document fails on its root name. A
// document that is not well formed gives the XML error instead.
TEST(ParseEntries, AnEmptyChannelIsReadAsAtomAndFails) {
  struct Case {
    const char* doc;
    const char* message;
  } cases[] = {
      {"<rss><channel><title>t</title></channel></rss>", "expected element type <feed> but have <rss>"},
      {"<html><body>not a feed", "XML syntax error on line 1: no element found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto got = ParseEntries(c.doc);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.message);
  }
}

}  // namespace
}  // namespace rix::sync::news
