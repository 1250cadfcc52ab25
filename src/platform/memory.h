// Hints about how the program uses its memory.
#pragma once

#include <cstddef>

namespace rix::platform {

// Asks for large pages behind a big buffer that is about to be filled, so
// that filling it costs a few page faults rather than one per small page.
// Only whole large pages inside the range are affected; a refusal is
// harmless and ignored.
void adviseLargeBuffer(void* data, std::size_t size);

}  // namespace rix::platform
