/*
 * Turns a feed document into entries. After the XML is parsed, a root with a channel holding item
 * elements is read as RSS, and anything else must be an Atom feed root. Text fields are trimmed,
 * and a missing or unreadable date becomes no date. Entries checks the URL and any redirect target
 * against the news hosts before fetching and parsing.
 */
#include "news/news.h"

#include <fmt/format.h>

#include "common/text/text.h"
#include "meta/feed_xml.h"
#include "meta/fetch_feed.h"
#include "meta/trusted_url.h"

namespace rix::sync::news {
namespace {

using meta::XmlElement;

std::string trimmed(std::string_view s) { return std::string(common::text::trimSpace(s)); }

std::optional<TimePoint> dateOf(std::string_view text) {
  Result<TimePoint> t = parseRSSDate(text);
  return t ? std::optional<TimePoint>(*t) : std::nullopt;
}

std::vector<Entry> rssEntries(const std::vector<const XmlElement*>& items) {
  std::vector<Entry> out;
  out.reserve(items.size());
  for (const XmlElement* item : items) {
    // The fields are braced in Entry's order: title, description, date, link.
    out.push_back({trimmed(item->childText("title")), trimmed(item->childText("description")),
                   dateOf(item->childText("pubDate")), trimmed(item->childText("link"))});
  }
  return out;
}

Result<std::vector<Entry>> atomEntries(const XmlElement& feed) {
  // An RSS document whose channel has no items also ends up here and fails on its root name.
  if (feed.name != "feed") return fail(Error(fmt::format("expected element type <feed> but have <{}>", feed.name)));
  std::vector<Entry> out;
  for (const XmlElement* entry : feed.all("entry")) {
    Entry e;
    e.Title = trimmed(entry->childText("title"));
    e.Description = trimmed(entry->childText("summary"));
    // The summary is preferred; content is used only when the summary is empty after trimming.
    if (e.Description.empty()) e.Description = trimmed(entry->childText("content"));
    std::vector<AtomLink> links;
    // Link text is kept untrimmed; resolveAtomLink trims every field it reads.
    for (const XmlElement* link : entry->all("link")) links.push_back({link->attribute("rel"), link->attribute("href"), link->text});
    e.URL = resolveAtomLink(links);
    for (std::string_view field : {"updated", "published", "pubDate"}) {
      // The first of these three fields that parses wins; a later field is tried when an earlier
      // one is missing or unreadable.
      if ((e.Date = dateOf(entry->childText(field)))) break;
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

Result<std::vector<Entry>> ParseEntries(std::string_view document) {
  Result<XmlElement> root = meta::ParseXML(document);
  if (!root) return fail(root.error());
  if (const XmlElement* channel = root->child("channel")) {
    std::vector<const XmlElement*> items = channel->all("item");
    if (!items.empty()) return rssEntries(items);
  }
  return atomEntries(*root);
}

std::string resolveAtomLink(std::span<const AtomLink> links) {
  for (const AtomLink& link : links) {
    const std::string_view href = common::text::trimSpace(link.Href);
    const std::string_view rel = common::text::trimSpace(link.Rel);
    // Rel is compared without regard to case after trimming, so [{self, "a"}, {"", "b"}] gives
    // "b".
    if (!href.empty() && (rel.empty() || common::text::asciiLower(rel) == "alternate")) return std::string(href);
  }
  for (const AtomLink& link : links) {
    // In the fallback, each link in turn offers its href and then its text, so a first link with
    // only text beats a later link's href.
    if (std::string_view href = common::text::trimSpace(link.Href); !href.empty()) return std::string(href);
    if (std::string_view text = common::text::trimSpace(link.Text); !text.empty()) return std::string(text);
  }
  return {};
}

Result<std::vector<Entry>> Entries(std::string_view feedURL, const common::http::Inputs& inputs) {
  const std::vector<std::string> hosts = meta::NewsTrustedHosts();
  // The message names whichever URL failed, the requested one or the one that answered.
  auto untrusted = [](std::string_view url) { return Error(fmt::format("news feed URL ({}) must be from a trusted host", url)); };
  if (!meta::IsTrustedURL(feedURL, hosts)) return fail(untrusted(feedURL));
  ASSIGN_OR_RETURN(std::string body, meta::FetchFeed(feedURL, inputs, [&](std::string_view answered) -> Status {
                     // The answered URL must pass the same news host list as the requested one.
                     if (meta::IsTrustedURL(answered, hosts)) return {};
                     return fail(untrusted(answered));
                   }));
  return ParseEntries(body);
}

}  // namespace rix::sync::news
