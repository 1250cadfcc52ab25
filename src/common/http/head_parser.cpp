#include "common/http/head_parser.h"

#include <charconv>

#include "common/text/text.h"

namespace rix::common::http::internal {

void HeadParser::feed(std::string_view line) {
  if (complete_) return;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    bool interim = statusCode_ < 200 || (statusCode_ == 407 && answersProxyAuth_);
    complete_ = !interim;
    return;
  }
  if (line.starts_with("HTTP/")) {
    // A new response begins (after an interim one or an authentication round).
    header_.clear();
    auto space = line.find(' ');
    proto_ = std::string(line.substr(0, space));
    std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    status_ = std::string(text::trimSpace(rest));
    statusCode_ = 0;
    std::from_chars(status_.data(), status_.data() + status_.size(), statusCode_);
    return;
  }
  // A field without a name is no field.
  if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view name = text::trimSpace(line.substr(0, colon));
    if (!name.empty()) header_.add(name, text::trimSpace(line.substr(colon + 1)));
  }
}

}  // namespace rix::common::http::internal
