// The `sync` executable.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cmd/entry.h"

int main(int argc, char** argv) {
  try {
    return rix::sync::cmd::start(std::vector<std::string>(argv, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
