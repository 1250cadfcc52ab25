// The Go-style formatting verbs that messages of the tool are written with.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace rix::common::errors {

// The "%q" form: a double-quoted text with Go's strconv.Quote escapes
// (\a \b \f \n \r \t \v \\ \", \xNN for control and invalid bytes, \uNNNN
// and \UNNNNNNNN for non-printable characters).
std::string quote(std::string_view text);

// A duration as Go prints one: "0s", "500ms", "1.5s", "1m0s", "2h3m4.5s".
std::string formatDuration(std::chrono::nanoseconds d);

}  // namespace rix::common::errors
