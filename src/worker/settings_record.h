// The settings record as workers see it: an object with one property per
// field, named by the field.
#pragma once

#include "common/settings/settings.h"
#include "worker/engine/host_value.h"

namespace rix::sync::worker {

engine::HostRecord SettingsRecord(const common::settings::Settings& settings);

}  // namespace rix::sync::worker
