/*
 * Finds the news feed's entries dated at or after a cut-off and hands them, with the settings, to
 * the news worker. Unless the worker says to stop, it shows the first few of them as desktop
 * notifications and then records the check time. The cut-off is the --since value when one is set,
 * clamped into the clock's range. Otherwise it is the announcement watermark built from the last
 * recorded news check. Its text form goes both to the worker and into the "no new news" message.
 */
#include "commands/news.h"

#include <algorithm>

#include <fmt/format.h>

#include "commands/announcements.h"
#include "commands/feed_follow_up.h"
#include "commands/print.h"
#include "commands/workers.h"
#include "common/http_settings/http_settings.h"
#include "common/notify/notify.h"
#include "common/settings/settings.h"
#include "common/text/text.h"
#include "common/timestamp/timestamp.h"
#include "news/news.h"
#include "worker/settings_record.h"

namespace rix::sync::commands {
namespace {

using TimePoint = std::chrono::system_clock::time_point;
// Caps the toasts per run: with five fresh entries, only the first three in feed order are shown,
// while the worker still receives all five.
constexpr std::size_t kMostToasts = 3;

// The instant, held within the clock's range (a --since far in the past
// stands for "everything").
TimePoint instant(const DateTime& t) {
  using std::chrono::seconds;
  // The bounds sit one second inside the clock's range, leaving room for the sub-second fraction
  // added below and for the cast back to the clock's finer duration.
  constexpr auto kMin = std::chrono::duration_cast<seconds>(TimePoint::min().time_since_epoch()) + seconds(1);
  constexpr auto kMax = std::chrono::duration_cast<seconds>(TimePoint::max().time_since_epoch()) - seconds(1);
  // A --since far outside the clock's range becomes the nearest representable second instead of
  // overflowing the conversion.
  const seconds s = std::clamp(t.seconds.time_since_epoch(), kMin, kMax);
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(s + t.fraction));
}

// The cut-off as the user reads it: in the zone --since was written in.
std::string wallClock(const DateTime& t) {
  // Shifts the UTC seconds by the offset --since was written with. A value given as 00:30 at
  // +02:00 is held as 22:30 UTC and printed here as 00:30 again. The fraction is not printed.
  const std::chrono::sys_seconds local = t.seconds + t.offset;
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(local - day);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

// One record per entry, in the given order. An entry without a date gets an empty Date value
// rather than being left out.
worker::engine::HostList entryRecords(const std::vector<news::Entry>& entries) {
  worker::engine::HostList list;
  for (const news::Entry& e : entries) {
    worker::engine::HostRecord record;
    record.add("Title", e.Title);
    record.add("Description", e.Description);
    record.add("Date", e.Date ? worker::engine::HostValue(*e.Date) : worker::engine::HostValue());
    record.add("URL", e.URL);
    list.emplace_back(std::move(record));
  }
  return list;
}

}  // namespace

Status News::Run(const Context&, const Vars& vars) const {
  const common::settings::Snapshot settings = common::settings::Global();

  TimePoint cutoff;
  std::string cutoffText;
  // With a zero Since, the cut-off comes from the last news check and is printed in local time
  // instead of the zone the user wrote.
  if (Since.isZero()) {
    cutoff = announcementWatermark(settings->LastNewsCheck);
    cutoffText = common::timestamp::formatLocalTimestamp(cutoff);
  } else {
    cutoff = instant(Since);
    cutoffText = wallClock(Since);
  }

  const std::string feedURL(common::text::trimSpace(settings->NewsFeedURL));
  // A blank or whitespace-only URL fails before any request is made.
  if (feedURL.empty()) return fail(Error("missing news feed URL"));
  ASSIGN_OR_RETURN(std::vector<news::Entry> entries, news::Entries(feedURL, common::http::InputsFor(*settings)));

  std::vector<news::Entry> fresh;
  // Undated entries never pass, and an entry dated exactly at the cut-off does. Feed order is
  // kept, so the toasts below follow it.
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(fresh),
               [&](const news::Entry& e) { return e.Date && *e.Date >= cutoff; });

  worker::Config config;
  config.emplace("settings", worker::SettingsRecord(*settings));
  config.emplace("since", cutoffText);
  config.emplace("checkURL", feedURL);
  config.emplace("entries", entryRecords(fresh));
  // The worker gets the list even when it is empty. A Stop outcome ends the run before any message
  // or toast, and before the check time is stored.
  ASSIGN_OR_RETURN(WorkerOutcome outcome, runSyncWorker(contracts::kNews, config));
  if (outcome == WorkerOutcome::Stop) return {};

  if (fresh.empty()) {
    print(fmt::format("No new news since {}\n", cutoffText));
  } else {
    const auto aumid = vars.find("aumid");
    // Without an "aumid" variable, the notifications are sent with an empty application id.
    const std::string appId = aumid == vars.end() ? std::string() : aumid->second;
    for (std::size_t i = 0; i < std::min(fresh.size(), kMostToasts); ++i) {
      const news::Entry& e = fresh[i];
      const std::vector<common::notify::Action> read{{"Read", e.URL}};
      Status sent = common::notify::SendWithAudio(appId, sanitizeNotificationText(e.Title),
                                                  sanitizeNotificationText(e.Description), kNotificationSound, read);
      // A failed toast is only printed, and the loop goes on, so one failure neither hides the
      // remaining entries nor fails the command.
      if (!sent) print(fmt::format("Failed to send notification for news entry '{}': {}\n", e.Title, sent.error()));
    }
  }
  // Reached whether or not there were fresh entries; the command's result is the result of storing
  // the time.
  return storeCheckTime("last_news_check");
}

}  // namespace rix::sync::commands
