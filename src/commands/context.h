// What the command-line parser hands to the commands that ask for it.
#pragma once

#include <string>
#include <vector>

namespace rix::sync::commands {

struct Context {
  std::string command;            // the selected command word, e.g. "news"
  std::vector<std::string> args;  // the arguments parsed, program path excluded
};

}  // namespace rix::sync::commands
