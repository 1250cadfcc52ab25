/*
 * Builds records by appending named fields in order, returning the record for chaining; two
 * records are equal only when their fields match in the same order.
 */
#include "worker/engine/host_value.h"

namespace rix::sync::worker::engine {

HostRecord& HostRecord::add(std::string name, HostValue value) {
  fields.emplace_back(std::move(name), std::move(value));
  return *this;
}

bool HostRecord::operator==(const HostRecord& other) const { return fields == other.fields; }

}  // namespace rix::sync::worker::engine
