/*
 * Normalises the raw argument list and sorts its first argument into help, version, unknown flag
 * or command, so that the entry can answer the first three before any parser is built.
 */
#include "cmd/arguments.h"

#include <algorithm>

namespace rix::sync::cmd {
namespace {

constexpr std::string_view kBackground = "--background";
constexpr std::string_view kHelp = "--help";

}  // namespace

Arguments rewriteArguments(std::vector<std::string> argv) {
  Arguments out;
  // Makes argv.begin() + 1 a valid position for the search and the removal that follow.
  if (argv.size() < 2) argv.emplace_back(kHelp);
  out.background = std::find(argv.begin() + 1, argv.end(), kBackground) != argv.end();
  argv.erase(std::remove(argv.begin() + 1, argv.end(), kBackground), argv.end());
  // "--background" alone behaves like no arguments at all.
  if (argv.size() < 2) argv.emplace_back(kHelp);
  out.list = std::move(argv);
  return out;
}

FirstArgument classifyFirstArgument(std::string_view arg) {
  if (arg == "-h" || arg == "help" || arg == "--help") return FirstArgument::Help;
  if (arg == "-v" || arg == "version" || arg == "--version") return FirstArgument::Version;
  if (arg.starts_with('-')) return FirstArgument::UnknownFlag;
  return FirstArgument::Command;
}

}  // namespace rix::sync::cmd
