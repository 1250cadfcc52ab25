// The process log: lines on standard error, each prefixed with the local
// date and time as "YYYY/MM/DD HH:MM:SS ".
#pragma once

#include <string_view>

namespace rix::common::fs::internal {

void logLine(std::string_view text);

}  // namespace rix::common::fs::internal
