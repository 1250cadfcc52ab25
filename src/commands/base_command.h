// The command tree: one field per command, in the order help lists them.
#pragma once

#include <string_view>

#include "commands/doctor.h"
#include "commands/news.h"
#include "commands/reshim.h"
#include "commands/subscribe.h"
#include "commands/sync.h"
#include "commands/update.h"
#include "commands/updates.h"
#include "commands/upgrade.h"

namespace rix::sync::commands {

struct CommandInfo {
  std::string_view word;  // what selects the command on the command line
  std::string_view help;  // may use ${name} parser variables
  bool hidden = false;    // selectable, but not listed in help
};

struct BaseCommand {
  commands::News News;
  commands::Updates Releases;
  commands::Upgrade Upgrade;
  commands::Doctor Doctor;
  commands::Update Update;
  commands::Sync Sync;
  commands::Reshim Reshim;
  commands::Subscribe Subscribe;

  // Calls visit(record, info) for every command, in field order.
  template <typename Visit>
  void forEachCommand(Visit&& visit) {
    visit(News, CommandInfo{"news", "Check for news related to ${app}."});
    visit(Releases, CommandInfo{"releases", "Check for ${app} updates/releases."});
    visit(Upgrade, CommandInfo{"upgrade", "Upgrade ${app}."});
    visit(Doctor, CommandInfo{"doctor", "Detect and fix common ${app} issues."});
    visit(Update, CommandInfo{"update", "Update this app."});
    visit(Sync, CommandInfo{"sync", "Sync ${app} with the latest news & releases.", true});
    visit(Reshim, CommandInfo{"reshim",
                              "Recreate shims for all installed global modules in all Node.js versions managed "
                              "by rix. This is automatically done when (un)installing modules, but this command "
                              "can clean up after unexpected issues."});
    visit(Subscribe,
          CommandInfo{"subscribe", "Subscribe to the ${app} newsletter to receive news and release announcements."});
  }
};

// The root when a command is to run.
struct RootCommand : BaseCommand {};

// The parser's version flag: given, it asks for the version line.
struct VersionFlag {
  static constexpr std::string_view kShortName = "v";
  static constexpr std::string_view kLongName = "version";
  static constexpr std::string_view kHelp = "Display the version of ${app}.";
};

// The root when help is shown, so that help lists the version flag too. A
// version request as the first argument is answered before parsing.
struct RootCommandWithVersion : BaseCommand {
  VersionFlag Version;
};

}  // namespace rix::sync::commands
