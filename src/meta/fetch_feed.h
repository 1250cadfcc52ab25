// Reading a feed document over HTTPS.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/errors/errors.h"
#include "common/http/inputs.h"

namespace rix::sync::meta {

// The most of a feed body that is read; a longer one is refused.
inline constexpr std::size_t kMaxFeedBytes = 16 << 20;

// GETs `url` with the tool's shared client and returns the whole body. A
// status outside 200-299 is "unexpected status code: %d". When redirects
// led elsewhere, `checkFinal` judges the URL that answered, and its error
// is returned in place of the body.
[[nodiscard]] Result<std::string> FetchFeed(std::string_view url, const common::http::Inputs& inputs,
                                            const std::function<Status(std::string_view)>& checkFinal);

}  // namespace rix::sync::meta
