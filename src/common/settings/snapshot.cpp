#include "common/settings/snapshot.h"

#include <mutex>
#include <utility>

namespace rix::common::settings {
namespace {

// A download thread may read while the command thread publishes; each side
// holds the lock only to copy one pointer.
struct Published {
  std::mutex mu;
  Snapshot record;
};

Published& published() {
  static Published p;
  return p;
}

const Snapshot& emptyRecord() {
  static const Snapshot empty = std::make_shared<const Settings>();
  return empty;
}

}  // namespace

Snapshot Current() {
  Published& p = published();
  std::lock_guard lock(p.mu);
  return p.record ? p.record : emptyRecord();
}

bool IsPublished() {
  Published& p = published();
  std::lock_guard lock(p.mu);
  return p.record != nullptr;
}

void Publish(Snapshot record) {
  Published& p = published();
  Snapshot old;
  {
    std::lock_guard lock(p.mu);
    old = std::exchange(p.record, std::move(record));
  }
  // `old` goes outside the lock: it may be the last owner of a large record.
}

void Withdraw() { Publish(nullptr); }

ScopedSettings::ScopedSettings(Settings record) {
  Published& p = published();
  auto next = std::make_shared<const Settings>(std::move(record));
  std::lock_guard lock(p.mu);
  previous_ = std::exchange(p.record, std::move(next));
}

ScopedSettings::~ScopedSettings() { Publish(std::move(previous_)); }

}  // namespace rix::common::settings
