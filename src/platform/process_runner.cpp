/*
 * Turns a finished ProcessResult into a Status by checking the time limit, then the stop request,
 * then the exit code, so a killed child never reports its exit code.
 */
#include "platform/process_runner.h"

namespace rix::platform {

using common::errors::Kind;

Status exitStatusOf(const ProcessResult& result) {
  if (result.timedOut) return common::errors::fail("killed at the time limit", Kind::Timeout);
  if (result.stopped) return common::errors::fail("stopped", Kind::Cancelled);
  if (result.exitCode == 0) return {};
  return common::errors::fail(Error::withDetail(fmt::format("exit status {}", result.exitCode),
                                                ExitStatus{result.exitCode}));
}

}  // namespace rix::platform
