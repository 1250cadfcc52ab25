// Helper of the concurrency test: waits until its standard input closes,
// then writes COUNT values "PREFIX-i" = "value of PREFIX-i" into
// HKCU/Software/Race through the registry access layer, one Put each.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/registry/registry.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: registry_race_writer PREFIX COUNT\n");
    return 2;
  }
  char byte;
  while (::read(0, &byte, 1) > 0) {
  }
  const std::string prefix = argv[1];
  const int count = std::stoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    std::string name = prefix + "-" + std::to_string(i);
    std::vector<std::string> paths = {"HKCU/Software/Race/" + name};
    rix::Status s = rix::common::registry::Put(std::string("value of ") + name, paths);
    if (!s) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), s.error().message().c_str());
      return 1;
    }
  }
  return 0;
}
