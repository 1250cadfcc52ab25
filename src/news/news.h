// The news feed: RSS, or Atom when the document has no RSS items.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"
#include "common/http/inputs.h"

namespace rix::sync::news {

using TimePoint = std::chrono::system_clock::time_point;

struct Entry {
  std::string Title;
  std::string Description;
  std::optional<TimePoint> Date;  // none when the feed gave no date that could be read
  std::string URL;
};

struct AtomLink {
  std::string Rel;
  std::string Href;
  std::string Text;
};

// Reads the feed at `feedURL`, which must be trusted for news.
[[nodiscard]] Result<std::vector<Entry>> Entries(std::string_view feedURL, const common::http::Inputs& inputs);

// The entries of a feed document, in feed order.
[[nodiscard]] Result<std::vector<Entry>> ParseEntries(std::string_view document);

// A feed date in the first of these forms that fits: RFC 1123 with a
// numeric zone, with a zone name; RFC 822 with a numeric zone, with a zone
// name; RFC 3339 (fractional seconds allowed).
[[nodiscard]] Result<TimePoint> parseRSSDate(std::string_view text);

// The entry's web address: the first alternate (or untyped) link with an
// address, else the first address of any link, else the first link text.
std::string resolveAtomLink(std::span<const AtomLink> links);

}  // namespace rix::sync::news
