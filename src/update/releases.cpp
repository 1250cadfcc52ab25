/*
 * Reads the Atom release feed into Release records and filters them by date, version and count.
 * Releases takes the feed URL from settings or the build default and refuses it unless its host is
 * trusted. It then fetches and parses the feed and picks the options: the caller's as given, or by
 * default the installed manager's version, the stored last-check date and a limit of one.
 * SelectReleases keeps feed order.
 */
#include "update/releases.h"

#include <fmt/format.h>

#include "build/build_config.h"
#include "commands/date_time.h"
#include "common/settings/snapshot.h"
#include "common/text/text.h"
#include "common/timestamp/timestamp.h"
#include "meta/feed_xml.h"
#include "meta/fetch_feed.h"
#include "meta/trusted_url.h"

namespace rix::sync::update {
namespace {

std::string trimmed(std::string_view s) { return std::string(common::text::trimSpace(s)); }

std::optional<TimePoint> rfc3339(std::string_view text) {
  Result<commands::DateTime> t = commands::parseRFC3339(common::text::trimSpace(text));
  if (!t) return std::nullopt;
  using std::chrono::seconds;
  // Bounds in whole seconds, one second inside TimePoint's range at each end; a date beyond them
  // counts as unreadable instead of being converted out of range.
  constexpr auto kMin = std::chrono::duration_cast<seconds>(TimePoint::min().time_since_epoch()) + seconds(1);
  constexpr auto kMax = std::chrono::duration_cast<seconds>(TimePoint::max().time_since_epoch()) - seconds(1);
  const seconds s = t->seconds.time_since_epoch();
  if (s < kMin || s > kMax) return std::nullopt;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(s + t->fraction));
}

}  // namespace

Result<std::vector<Release>> ParseReleaseFeed(std::string_view document) {
  ASSIGN_OR_RETURN(meta::XmlElement feed, meta::ParseXML(document));
  if (feed.name != "feed") return fail(Error(fmt::format("expected element type <feed> but have <{}>", feed.name)));
  std::vector<Release> out;
  for (const meta::XmlElement* entry : feed.all("entry")) {
    Release r;
    r.Version = trimmed(entry->childText("title"));
    for (const meta::XmlElement* link : entry->all("link")) {
      // The first link with a non-blank href wins; an entry with none keeps an empty URL.
      if (std::string href = trimmed(link->attribute("href")); !href.empty()) {
        r.URL = std::move(href);
        break;
      }
    }
    // A missing or unreadable date leaves Date empty, and SelectReleases then never keeps the
    // entry.
    r.Date = rfc3339(entry->childText("updated"));
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Release> SelectReleases(const std::vector<Release>& all, const ReleaseOptions& options) {
  std::vector<Release> kept;
  for (const Release& r : all) {
    if (r.Date && *r.Date > options.since &&
        (options.currentVersion.empty() || SemverGT(r.Version, options.currentVersion))) {
      kept.push_back(r);
    }
    // Checked after each release, kept or not, so the walk ends as soon as the count is reached
    // and the feed's first matches win.
    if (static_cast<int>(kept.size()) >= options.limit) break;
  }
  return kept;
}

std::string releaseFeedURL() {
  const std::string configured = trimmed(common::settings::Current()->ReleaseFeedURL);
  return configured.empty() ? std::string(build::kReleaseFeedUrl) : configured;
}

TimePoint LastCheckDate() {
  const std::string stored = trimmed(common::settings::Current()->LastUpdateCheck);
  if (auto t = common::timestamp::parseLocalTimestamp(stored)) return *t;
  // Falling back to now means the default query of Releases keeps only releases dated after this
  // moment.
  return std::chrono::system_clock::now();
}

Result<ReleaseList> Releases(const std::optional<ReleaseOptions>& options, const common::http::Inputs& inputs) {
  ReleaseList list;
  list.url = releaseFeedURL();
  const std::vector<std::string> hosts = meta::ReleaseTrustedHosts();
  auto check = [&](std::string_view url) -> Status {
    if (meta::IsTrustedURL(url, hosts)) return {};
    return fail(Error("release feed URL must be from a trusted host"));
  };
  TRY(check(list.url));
  // FetchFeed is given the same host check as the configured URL.
  ASSIGN_OR_RETURN(std::string body, meta::FetchFeed(list.url, inputs, check));
  ASSIGN_OR_RETURN(std::vector<Release> all, ParseReleaseFeed(body));
  ReleaseOptions chosen;
  if (options) {
    chosen = *options;
  } else {
    // Only the default query runs the manager, after the feed is fetched; if the manager cannot
    // report its version the whole call fails.
    ASSIGN_OR_RETURN(chosen.currentVersion, CurrentVersion());
    chosen.since = LastCheckDate();
    chosen.limit = 1;
  }
  list.releases = SelectReleases(all, chosen);
  return list;
}

}  // namespace rix::sync::update
