// The `sync` executable.
#include <exception>
#include <string>

#include <fmt/format.h>

#include "cmd/entry.h"
#include "platform/arguments.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  try {
    return rix::sync::cmd::start(rix::platform::programArguments(argc, argv));
  } catch (const std::exception& e) {
    rix::platform::Console::write(rix::platform::StandardStream::Error, fmt::format("{}\n", e.what()));
    return 1;
  }
}
