// The `sync` executable.
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/entry.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  try {
    return rix::sync::cmd::start(std::vector<std::string>(argv, argv + argc));
  } catch (const std::exception& e) {
    rix::platform::Console::write(rix::platform::StandardStream::Error, fmt::format("{}\n", e.what()));
    return 1;
  }
}
