#include "commands/sync.h"

#include "commands/announcements.h"
#include "commands/news.h"
#include "commands/updates.h"

namespace rix::sync::commands {

Status Sync::Run(const Context& ctx, const Vars& vars) const {
  if (announcementsDisabled()) return {};
  // Run in the background: a failure of one check is no reason to skip the other.
  (void)News{}.Run(ctx, vars);
  (void)Updates{}.Run(ctx, vars);
  return {};
}

}  // namespace rix::sync::commands
