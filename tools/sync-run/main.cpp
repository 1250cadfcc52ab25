// sync-run: runs a worker file through the same host as the commands, for
// worker authors and black-box tests of the script API.
//
//   sync-run [--config JSON] [--settings] [--env NAME=VALUE]... FILE
//
// Prints nothing of its own on success. Exit status: 0 when the worker
// says continue, 3 when it asks to stop, 1 when it fails (the error on
// standard error) or the command line is wrong.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "options.h"
#include "platform/arguments.h"
#include "common/settings/settings.h"
#include "worker/settings_record.h"
#include "worker/worker.h"

namespace {

constexpr int kContinue = 0;
constexpr int kFailed = 1;
constexpr int kStop = 3;

int failed(const std::string& message) {
  fmt::print(stderr, "sync-run: {}\n", message);
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace rix::sync;

  CLI::App app("Runs a worker through the worker host, as the commands run theirs.", "sync-run");
  std::string configJson;
  std::vector<std::string> envEntries;
  std::string file;
  app.add_option("--config", configJson, "Configuration object handed to the worker, as JSON");
  bool withSettings = false;
  app.add_flag("--settings", withSettings,
               "Hand the loaded settings record to the worker as the configuration key \"settings\"");
  app.add_option("--env", envEntries, "NAME=VALUE laid over the process environment (repeatable)")
      ->allow_extra_args(false);
  app.add_option("FILE", file,
                 "Worker file: a script, or a signed .dll payload; text naming no readable file runs as the script itself")
      ->required();
  // The parser takes the arguments after the program's name, last first.
  std::vector<std::string> pending = rix::platform::programArguments(argc, argv);
  if (!pending.empty()) pending.erase(pending.begin());
  std::reverse(pending.begin(), pending.end());
  try {
    app.parse(pending);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kFailed;
  }

  worker::Config config;
  if (!configJson.empty()) {
    auto parsed = syncrun::parseConfig(configJson);
    if (!parsed) return failed(parsed.error().message());
    config = std::move(*parsed);
  }
  if (withSettings) {
    config.insert_or_assign("settings", worker::SettingsRecord(*rix::common::settings::Global()));
  }
  worker::Environment env;
  for (const std::string& entry : envEntries) {
    auto assignment = syncrun::parseEnvAssignment(entry);
    if (!assignment) return failed(assignment.error().message());
    env.insert_or_assign(std::move(assignment->first), std::move(assignment->second));
  }

  rix::Result<bool> proceed = worker::Run(file, env, config);
  if (!proceed) return failed(proceed.error().message());
  return *proceed ? kContinue : kStop;
}
