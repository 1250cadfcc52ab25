// A host module: the globals behind one importable module name and the
// module text that exports them. Register runs once per engine context.
#pragma once

#include "common/errors/errors.h"
#include "worker/engine/engine.h"

namespace rix::sync::worker::module {

class Module {
 public:
  virtual ~Module() = default;
  [[nodiscard]] virtual Status Register(engine::Context& context) = 0;
};

}  // namespace rix::sync::worker::module
