/*
 * Writes one line to standard error, stamped with the local date and time.
 */
#include "common/fs/log_line.h"

#include <chrono>

#include <fmt/format.h>

#include "platform/console.h"
#include "platform/local_time.h"

namespace rix::common::fs::internal {

void logLine(std::string_view text) {
  // Flooring to whole seconds drops the fraction before the local-time conversion, so the stamp
  // has no sub-second part.
  const platform::LocalTime t =
      platform::toLocalTime(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  std::string line = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}", t.year, t.month, t.day, t.hour, t.minute,
                                 t.second, text);
  // A newline is added only when the text lacks one, so "done\n" and "done" produce the same line.
  if (!line.ends_with('\n')) line += '\n';
  platform::Console::write(platform::StandardStream::Error, line);
}

}  // namespace rix::common::fs::internal
