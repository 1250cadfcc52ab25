// The release feed (Atom): which releases of the manager are newer than the
// installed one.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"
#include "common/http/inputs.h"

namespace rix::sync::update {

using TimePoint = std::chrono::system_clock::time_point;

struct Release {
  std::string Version;            // the entry's title, as written ("v1.2.3")
  std::string URL;
  std::optional<TimePoint> Date;  // none when the entry's date could not be read
};

struct ReleaseOptions {
  TimePoint since;             // only releases dated after this
  std::string currentVersion;  // only releases newer than this; empty: any
  int limit = 1;               // the query stops once it has this many
};

struct ReleaseList {
  std::vector<Release> releases;
  std::string url;  // the feed URL used
};

// Reads the release feed. Without options: newer than the manager's
// version, dated after the last check, at most one.
[[nodiscard]] Result<ReleaseList> Releases(const std::optional<ReleaseOptions>& options,
                                           const common::http::Inputs& inputs);

// Every entry of a release feed document, in feed order.
[[nodiscard]] Result<std::vector<Release>> ParseReleaseFeed(std::string_view document);
// The releases of `all` the options keep, in order.
std::vector<Release> SelectReleases(const std::vector<Release>& all, const ReleaseOptions& options);

// The `release_feed_url` setting when it is not blank, else this build's feed.
std::string releaseFeedURL();
// The installed manager's answer to "--version", trimmed.
[[nodiscard]] Result<std::string> CurrentVersion();
// The `last_update_check` setting, or now when it is blank or unreadable.
TimePoint LastCheckDate();
// Whether version a is newer than b ("v1.10.0" > "1.9.9"). Missing parts
// count as 0, so "1.2" and "1.2.0" are the same version.
bool SemverGT(std::string_view a, std::string_view b);

}  // namespace rix::sync::update
