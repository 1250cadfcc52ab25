// The --config text of sync-run: parsed, and when it parses, handed to an
// engine the way a worker receives it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "options.h"
#include "worker/engine/engine.h"

using namespace rix::sync;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<worker::engine::Runtime> runtime = std::move(*worker::engine::Runtime::create());
  static std::unique_ptr<worker::engine::Context> context = std::move(*worker::engine::Context::create(*runtime));

  auto config = syncrun::parseConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!config) return 0;
  auto value = context->toValue(worker::engine::HostValue(*config));
  if (!value || !context->isObject(value->get())) __builtin_trap();
  return 0;
}
