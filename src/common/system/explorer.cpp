/*
 * Reports whether the parent process's image name, lower-cased, is "explorer.exe"; a zero parent
 * id or a failed name lookup gives false.
 */
#include "common/system/explorer.h"

#include "common/text/text.h"
#include "platform/process_info.h"

namespace rix::common::system {

bool IsProcessStartedByExplorer() {
  platform::ProcessId parent = platform::parentProcessId();
  if (parent == 0) return false;
  Result<std::string> name = platform::processImageName(parent);
  if (!name) return false;
  return text::toLower(*name) == "explorer.exe";
}

}  // namespace rix::common::system
