#include "cmd/entry.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "build/build_config.h"
#include "cmd/arguments.h"
#include "cmd/console.h"
#include "commands/parser.h"
#include "common/settings/settings.h"
#include "common/system/explorer.h"
#include "platform/console.h"

namespace rix::sync::cmd {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

using platform::Console;
using platform::StandardStream;

int printVersion() {
  Console::write(StandardStream::Output, fmt::format("{} v{}\n", build::kToolName, build::kVersion));
  return kSuccess;
}

// Reads standard input up to and including the first line feed.
void waitForEnter() {
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

// Every help output ends the same way, whether it was asked for or a usage
// error caused it; the parser's own error text is never shown.
int printHelp(const commands::Parser& parser) {
  Console::write(StandardStream::Output,
                 fmt::format("{}\nAdditional help available at {}\n", parser.help(), build::kDocsUrl));
  return kFailure;
}

Result<commands::Parser> makeParser(bool helpRoot) {
  commands::ParserOptions options{
      .name = std::string(build::kToolName),
      .help = fmt::format("{}\nv{}", build::kDescription, build::kVersion),
      .vars = commands::parserVariables(),
  };
  if (helpRoot) return commands::Parser::create(commands::RootCommandWithVersion{}, std::move(options));
  return commands::Parser::create(commands::RootCommand{}, std::move(options));
}

}  // namespace

int start(std::vector<std::string> argv) {
  Arguments args = rewriteArguments(std::move(argv));

  bool console = false;
  if (args.background) {
    enableBackgroundMode();
  } else {
    console = enableCLIConsole();
  }

  std::string& first = args.list[1];
  FirstArgument kind = classifyFirstArgument(first);
  if (kind == FirstArgument::Version) return printVersion();
  if (kind == FirstArgument::UnknownFlag) {
    Console::write(StandardStream::Output, fmt::format("Unknown flag: {}\n", first));
    return kFailure;
  }

  if (common::system::IsProcessStartedByExplorer()) {
    if (first == "--help") {
      // A double-click: no arguments were given, and "--help" was added.
      first = "doctor";
    } else if (!args.background) {
      Console::write(StandardStream::Output, fmt::format("{} v{} should be run from a shell/terminal.\nPress 'Enter' to exit...\n",
                                build::kToolName, build::kVersion));
      if (console) waitForEnter();
      return kSuccess;
    }
  }

  bool helpRoot = classifyFirstArgument(first) == FirstArgument::Help;

  // Loaded once, before parsing; a failure to load is not reported here
  // (the record stays unloaded and the next access tries again).
  common::settings::Load();

  Result<commands::Parser> parser = makeParser(helpRoot);
  if (!parser) {
    Console::write(StandardStream::Error, fmt::format("{}\n", parser.error()));
    return kFailure;
  }
  std::vector<std::string> rest(args.list.begin() + 1, args.list.end());
  Result<commands::Parser::Outcome> outcome = parser->parse(rest);
  if (!outcome) {
    Console::write(StandardStream::Error, fmt::format("{}\n", outcome.error()));
    return kFailure;
  }
  switch (*outcome) {
    // The help root lists the version flag but never answers it: help was
    // asked for first, so "-h -v" is help as well.
    case commands::Parser::Outcome::Help:
    case commands::Parser::Outcome::Version: return printHelp(*parser);
    case commands::Parser::Outcome::Selected: break;
  }
  if (Status status = parser->run(); !status) {
    Console::write(StandardStream::Error, fmt::format("{}\n", status.error()));
    return kFailure;
  }
  return kSuccess;
}

}  // namespace rix::sync::cmd
