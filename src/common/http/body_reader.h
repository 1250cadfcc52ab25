// Reading a whole response body into memory without letting the buffer run
// far past the body's size.
#pragma once

#include <cstdint>
#include <string>

#include "common/errors/errors.h"
#include "common/http/client.h"

namespace rix::common::http {

// Reads `body` to its end (it stays open). An announced length (-1 when
// unknown) sizes one buffer up front; it is only a hint, capped, so a
// server cannot make the tool claim memory it never fills. Otherwise the
// bytes go to blocks taken from the system as they come and are joined
// once at the end, each block given back as soon as it is copied: memory
// peaks near the body's size, not at twice it.
[[nodiscard]] Result<std::string> readBody(Body& body, std::int64_t announced);

}  // namespace rix::common::http
