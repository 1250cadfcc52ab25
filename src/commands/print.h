// What a command tells the user goes to standard output, through the
// console the process has (none when it was started from Explorer).
#pragma once

#include <string_view>

#include "platform/console.h"

namespace rix::sync::commands {

inline void print(std::string_view text) { platform::Console::write(platform::StandardStream::Output, text); }

}  // namespace rix::sync::commands
