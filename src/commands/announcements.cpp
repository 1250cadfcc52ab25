#include "commands/announcements.h"

#include <optional>
#include <string>
#include <variant>

#include <re2/re2.h>

#include "common/timestamp/timestamp.h"
#include "common/html/entities.h"
#include "common/settings/settings.h"
#include "common/text/text.h"

namespace rix::sync::commands {
namespace {

using common::text::trimSpace;

// One HTML or XML tag. Bytes, not characters, so that text which is not
// valid UTF-8 is still stripped of its tags ('>' is never part of a
// multi-byte sequence).
const RE2& tagPattern() {
  static const RE2 pattern = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    return RE2("<[^>]+>", options);
  }();
  return pattern;
}

// Compiled when the program starts, before any command runs.
[[maybe_unused]] const RE2& kTagPatternAtStart = tagPattern();

}  // namespace

std::chrono::system_clock::time_point announcementWatermark(std::string_view stored) {
  const std::string_view trimmed = trimSpace(stored);
  if (!trimmed.empty()) {
    if (auto t = common::timestamp::parseLocalTimestamp(trimmed)) return *t;
  }
  return std::chrono::system_clock::now();
}

bool announcementsDisabled() {
  auto value = common::settings::Get("disable_announcements");
  if (!value || !value->has_value()) return false;
  if (const bool* b = std::get_if<bool>(&**value)) return *b;
  if (const std::string* s = std::get_if<std::string>(&**value)) {
    const std::string_view t = trimSpace(*s);
    return common::text::equalFold(t, "true") || t == "1";
  }
  return false;
}

std::string sanitizeNotificationText(std::string_view text) {
  std::string out = common::html::UnescapeString(text);
  RE2::GlobalReplace(&out, tagPattern(), "");
  return std::string(trimSpace(out));
}

}  // namespace rix::sync::commands
