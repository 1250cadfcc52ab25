// `update`: brings the sync directory up to date with the asset server,
// then runs the update worker.
#pragma once

#include "commands/flags.h"
#include "common/errors/errors.h"

namespace rix::sync::commands {

struct Update {
  void declare(Flags&) {}
  // The hash catalog, the other commands' workers, the check manifest and
  // every file the manifests list, each checked against its digest; files
  // the server has not changed (by ETag) are not fetched again. A failed
  // asset is skipped, and the run goes on.
  [[nodiscard]] Status Run() const;
};

}  // namespace rix::sync::commands
