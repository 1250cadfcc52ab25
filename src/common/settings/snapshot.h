// The published settings record. The program loads the record once at
// start-up and publishes it here; library code that obeys a setting reads
// the snapshot (or takes the value as an argument) and never a mutable
// record. A reload publishes a new snapshot: readers keep the one they took.
//
// This is a package of its own, below the loader, so that packages whose
// code the loader uses (signer policy, verification) can read it too.
#pragma once

#include <memory>

#include "common/settings/record.h"

namespace rix::common::settings {

using Snapshot = std::shared_ptr<const Settings>;

// The published record. Before anything is published this is a record with
// every field empty, which every reader treats as the defaults; programs
// publish the loaded record before they do any work (settings::Load).
Snapshot Current();
// Whether a record has been published.
bool IsPublished();

// Replaces the published record (the loader, and ScopedSettings).
void Publish(Snapshot record);
// Withdraws it: Current() is the empty record again.
void Withdraw();

// Publishes a record for one scope and restores what was published before
// when it ends (tests and benchmarks inject settings this way).
class ScopedSettings {
 public:
  explicit ScopedSettings(Settings record);
  ~ScopedSettings();
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  Snapshot previous_;
};

}  // namespace rix::common::settings
