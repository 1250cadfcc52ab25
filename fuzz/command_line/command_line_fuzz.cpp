// Argument lists (NUL-separated) through the argument rewrite and the
// command tree: every list selects a command or asks for help, and help can
// always be shown.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cmd/arguments.h"
#include "commands/parser.h"

namespace {

using rix::sync::cmd::FirstArgument;
using namespace rix::sync::commands;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> argv{"sync"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      argv.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty()) argv.push_back(current);

  rix::sync::cmd::Arguments args = rix::sync::cmd::rewriteArguments(argv);
  if (args.list.size() < 2) __builtin_trap();
  bool helpRoot = rix::sync::cmd::classifyFirstArgument(args.list[1]) == FirstArgument::Help;
  ParserOptions options{.name = "sync", .help = "Rix Sync Tool", .vars = parserVariables()};
  auto parser = helpRoot ? Parser::create(RootCommandWithVersion{}, options) : Parser::create(RootCommand{}, options);
  if (!parser) __builtin_trap();
  auto outcome = parser->parse({args.list.begin() + 1, args.list.end()});
  if (!outcome) __builtin_trap();
  if (*outcome == Parser::Outcome::Selected && parser->selected().empty()) __builtin_trap();
  // The version flag is known to the help root alone, and there the entry
  // answers it with help.
  if (*outcome == Parser::Outcome::Version && !helpRoot) __builtin_trap();
  if (*outcome != Parser::Outcome::Selected && parser->help().empty()) __builtin_trap();
  return 0;
}
