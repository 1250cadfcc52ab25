/*
 * Turns the settings into a host record. Each descriptor's member pointer reads its field from
 * settings, and the value is added under the descriptor's field name.
 */
#include "worker/settings_record.h"

namespace rix::sync::worker {

engine::HostRecord SettingsRecord(const common::settings::Settings& settings) {
  engine::HostRecord record;
  for (const auto& d : common::settings::Descriptors()) {
    std::visit([&](auto member) { record.add(std::string(d.field), engine::HostValue(settings.*member)); },
               d.member);
  }
  return record;
}

}  // namespace rix::sync::worker
