// The script global `where(name, options?)`: the executable lookup for
// workers. It never throws: bad arguments and failed lookups come back as
// Error objects, a name found nowhere as an empty array.
#pragma once

#include "common/errors/errors.h"
#include "worker/engine/engine.h"

namespace rix::sync::worker {

[[nodiscard]] Status Where(engine::Context& context);

}  // namespace rix::sync::worker
