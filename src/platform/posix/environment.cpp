#include "platform/environment.h"

#include <cstdlib>
#include <string>

extern char** environ;

namespace rix::platform {

std::vector<std::string> Environ() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

std::optional<std::string> Getenv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

char PathListSeparator() { return ':'; }

}  // namespace rix::platform
