// The process argument list as the entry rewrites it before anything else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rix::sync::cmd {

struct Arguments {
  std::vector<std::string> list;  // element 0 is the program path; element 1 always exists
  bool background = false;        // "--background" was given
};

// Removes every "--background" after element 0 and asks for help when no
// argument is left.
Arguments rewriteArguments(std::vector<std::string> argv);

// What the first argument asks for before the parser sees it.
enum class FirstArgument {
  Help,         // "-h", "--help", "help"
  Version,      // "-v", "--version", "version"
  UnknownFlag,  // any other text that begins with "-"
  Command,      // anything else: left to the parser
};
FirstArgument classifyFirstArgument(std::string_view arg);

}  // namespace rix::sync::cmd
