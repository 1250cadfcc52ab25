/*
 * Supplies this build's identity values as a name-to-text map, and expands each ${name} reference
 * in a text from such a map, failing on an unknown name or a missing closing brace.
 */
#include "commands/vars.h"

#include "build/build_config.h"
#include "common/errors/format.h"

namespace rix::sync::commands {

Vars parserVariables() {
  return {
      {"app", std::string(build::kAppName)},
      {"description", std::string(build::kDescription)},
      {"aumid", std::string(build::kAumid)},
      {"version", std::string(build::kVersion)},
      {"buildTime", std::string(build::kBuildTime)},
  };
}

Result<std::string> interpolate(std::string_view text, const Vars& vars) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find("${", pos);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) {
      return common::errors::failf("unclosed variable reference in {}", common::errors::quote(text));
    }
    // The name is everything between "${" and the first "}" after it, untrimmed, so "${ app}"
    // looks up " app" and fails.
    std::string_view name = text.substr(open + 2, close - open - 2);
    auto it = vars.find(std::string(name));
    if (it == vars.end()) {
      return common::errors::failf("undefined variable {} in {}", common::errors::quote(name),
                                   common::errors::quote(text));
    }
    // With version 1.2, "v${version}!" appends "v" and then "1.2", and pos lands on "!", which is
    // copied after the loop.
    out.append(text.substr(pos, open - pos));
    out.append(it->second);
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace rix::sync::commands
