// sync-run as a worker author runs it: exit statuses, messages, and the
// host behaviour that only shows in a fresh process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "options.h"
#include "support/built_tools.h"
#include "support/matchers.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/tiny_pe.h"

namespace rix::sync::syncrun {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using rix::testing::FailedWithMessage;
using rix::testing::ProgramExit;
using rix::testing::Succeeded;

using rix::testing::kSyncRun;

// sync-run with `args`; `env` holds NAME=VALUE entries laid over this
// process's environment.
ProgramExit syncRun(std::vector<std::string> args, std::vector<std::string> env = {}) {
  // The tool's path goes in front as the program name, so each case lists only the arguments after
  // it.
  args.insert(args.begin(), kSyncRun);
  return rix::testing::runProgram(args, {}, {.env = std::move(env)});
}

// Each row pairs arguments with an exit status and a piece of standard error: a worker returning
// true, or a script defining no function, exits 0; one returning false exits 3; a throw or a bad
// option exits 1.
TEST(SyncRun, ExitStatusFollowsTheContinueFlag) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"cfg => true"}, 0, ""},
      {{"const x = 1;"}, 0, ""},
      {{"cfg => false"}, 3, ""},
      {{"--config", R"({"settings": {"root": "C:\\rix"}, "n": [1, 2.5, null]})",
        "cfg => !(cfg.settings.root === 'C:\\\\rix' && cfg.n[1] === 2.5 && cfg.n[2] === null)"},
       3, ""},
      {{"throw new Error('boom')"}, 1, "sync-run: Error: boom\n"},
      {{"--config", "{]", "cfg => true"}, 1, "sync-run: invalid --config JSON: "},
      {{"--config", "[1]", "cfg => true"}, 1, "sync-run: --config must be a JSON object\n"},
      {{"--env", "NOEQUALS", "cfg => true"}, 1, "sync-run: invalid --env \"NOEQUALS\": expected NAME=VALUE\n"},
      {{"--env", "A=1", "--env", "B=", "cfg => false"}, 3, ""},
      {{}, 1, "FILE is required"},
  };
  for (const auto& c : cases) {
    // Each non-empty row ends with its script, so the trace names the script, or "(none)" for the
    // row with no arguments.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    ProgramExit r = syncRun(c.args);
    EXPECT_EQ(r.status, c.status);
    // No row writes to standard output, whatever its status.
    EXPECT_EQ(r.out, "");
    // An empty expected message requires an empty stderr; otherwise only a substring is checked,
    // since the invalid JSON row's message goes on with the parser's own text.
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_THAT(r.err, HasSubstr(c.err));
    }
  }
}

// A file named like a payload is refused with status 1 before its text, a plain worker, can run;
// the upper-case name shows the refusal does not depend on a lower-case extension.
TEST(SyncRun, APayloadInAnyCaseIsNeverRunUnverified) {
  rix::testing::TempDir dir;
  const auto file = dir.write("CHECK.DLL", "cfg => false");
  ProgramExit r = syncRun({file.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, ::testing::StartsWith("sync-run: untrusted sync worker \"CHECK.DLL\""));
}

// Status 3 means where('tool') found exactly one match; status 0 means it found none, found
// several, or failed.
TEST(SyncRun, ExecutableExtensionsComeFromPathextAtStart) {
  rix::testing::TempDir dir;
  // The file sits one directory below the PATH entry, so whether it is found rests on its ".sh"
  // extension matching PATHEXT.
  dir.write("tools/sub/tool.sh", "#!/bin/sh\n");
  const std::string found = "cfg => where('tool').length !== 1";
  const struct {
    std::string pathext;
    int status;
  } cases[] = {
      {"", 0},  // the default list has no ".sh"
      {";;", 0},
      {".EXE;.SH", 3},
      {".S*", 3},  // entries are patterns too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pathext);
    // Both variables go into the child's environment, which the tool reads when it starts.
    ProgramExit r = syncRun({found}, {"PATH=" + (dir.path() / "tools").string(), "PATHEXT=" + c.pathext});
    EXPECT_EQ(r.status, c.status) << r.err;
  }
}

// The real image rules out a missing candidate, so the tiny timeout is the only cause of failure;
// where() writes the failure to stderr with the name in front, and returning false gives status 3.
TEST(SyncRun, WherePrintsALookupFailure) {
  rix::testing::TempDir dir;
  dir.write("bin/node.exe", rix::testing::tinyPeImage());
  ProgramExit r = syncRun({"cfg => where('node.exe', { timeout: 1 }) instanceof Error ? false : true"},
                          {"PATH=" + (dir.path() / "bin").string()});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "node.exe not found: operation timed out\n");
}

// The example worker from the source tree must stop when its config sets stop, printing nothing on
// either stream.
TEST(SyncRun, TheExampleWorkerAsksToStop) {
  ProgramExit r = syncRun({std::string(SYNC_SOURCE_DIR) + "/tools/sync-run/examples/stop-when-asked.js", "--config",
                             R"({"stop": true})"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.out + r.err, "");
}

// The unsigned 64-bit maximum is expected back as a double, not as an integer.
TEST(ParseConfig, MapsJsonToHostValues) {
  using worker::engine::HostList;
  using worker::engine::HostMap;
  using worker::engine::HostValue;
  auto config = parseConfig(R"({"s": "x", "b": false, "i": -3, "u": 18446744073709551615, "d": 0.5,
                               "n": null, "l": [1, [2]], "m": {"k": {}}})");
  ASSERT_THAT(config, Succeeded());
  EXPECT_EQ(*config, (HostMap{{"s", "x"},
                              {"b", false},
                              {"i", -3},
                              {"u", 18446744073709551615.0},
                              {"d", 0.5},
                              {"n", nullptr},
                              {"l", HostList{1, HostList{2}}},
                              {"m", HostMap{{"k", HostMap{}}}}}));
}

TEST(ParseConfig, RefusesDeepNesting) {
  // Wraps `depth` nested arrays in one object, e.g. depth 2 gives {"a":[[]]}.
  auto nested = [](int depth) {
    return "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // The limit is exact: kMaxConfigDepth parses, one more fails, and 100000 levels fail with the
  // same message start.
  EXPECT_THAT(parseConfig(nested(kMaxConfigDepth)), Succeeded());
  EXPECT_THAT(parseConfig(nested(kMaxConfigDepth + 1)), FailedWithMessage("--config nests deeper than 256 levels"));
  EXPECT_THAT(parseConfig(nested(100000)), FailedWithMessage(StartsWith("--config nests deeper")));
}

}  // namespace
}  // namespace rix::sync::syncrun
