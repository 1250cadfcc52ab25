// The --config text of sync-run: parsed, and when it parses, handed to an
// engine the way a worker receives it and read back as a host function
// reads its arguments. What comes back must be what went in.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "options.h"
#include "worker/engine/engine.h"

using namespace rix::sync;
using worker::engine::HostList;
using worker::engine::HostMap;
using worker::engine::HostValue;

namespace {

// Equal as a script sees them: numbers by value (a whole number beyond 2^53
// is rounded on the way in), a list never made as null.
bool same(const HostValue& a, const HostValue& b) {
  auto number = [](const HostValue& v) -> std::optional<double> {
    if (const std::int64_t* i = v.as<std::int64_t>()) return static_cast<double>(*i);
    if (const double* d = v.as<double>()) return *d;
    return std::nullopt;
  };
  auto isNull = [](const HostValue& v) {
    return v.kind() == HostValue::Kind::Null || v.kind() == HostValue::Kind::NilList;
  };
  if (std::optional<double> x = number(a)) return number(b) == x;
  if (isNull(a) || isNull(b)) return isNull(a) && isNull(b);
  if (const HostList* la = a.as<HostList>()) {
    const HostList* lb = b.as<HostList>();
    if (lb == nullptr || la->size() != lb->size()) return false;
    for (size_t i = 0; i < la->size(); ++i) {
      if (!same((*la)[i], (*lb)[i])) return false;
    }
    return true;
  }
  if (const HostMap* ma = a.as<HostMap>()) {
    const HostMap* mb = b.as<HostMap>();
    if (mb == nullptr || ma->size() != mb->size()) return false;
    for (const auto& [key, value] : *ma) {
      auto it = mb->find(key);
      if (it == mb->end() || !same(value, it->second)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<worker::engine::Runtime> runtime = std::move(*worker::engine::Runtime::create());
  static std::unique_ptr<worker::engine::Context> context = std::move(*worker::engine::Context::create(*runtime));

  auto config = syncrun::parseConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!config) return 0;
  auto value = context->toValue(HostValue(*config));
  if (!value || !context->isObject(value->get())) __builtin_trap();
  auto back = worker::engine::fromValue<HostMap>(*context, value->get());
  if (!back || !same(HostValue(*config), HostValue(std::move(*back)))) __builtin_trap();
  return 0;
}
