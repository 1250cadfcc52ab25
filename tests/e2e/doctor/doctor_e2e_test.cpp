// `doctor` through the built tool: the update rule, the two reports and the
// check series of a sync directory of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "common/timestamp/timestamp.h"
#include "e2e/doctor/managed_home.h"

namespace rix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A check that reports what it was given and answers `result`.
std::string check(std::string_view name, std::string_view result = "true") {
  // Doubled braces are literal braces for fmt. The generated function logs `ran <name>` with the
  // config it received, then returns `result`.
  return fmt::format(
      "(config) => {{ console.log('ran {} args=' + JSON.stringify(config.args) + ' list_only=' + config.list_only"
      " + ' autofix=' + config.autofix + ' json=' + config.json + ' dataRoot=' + config.dataRoot"
      " + ' root=' + config.settings.InstallRoot); return {}; }}",
      name, result);
}

// The "ran <name>" words of an output, in order.
std::vector<std::string> ran(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Takes the word after `ran ` up to the next space. A line with no further space keeps the
    // rest of the line.
    if (line.starts_with("ran ")) names.push_back(line.substr(4, line.find(' ', 4) - 4));
  }
  return names;
}

class DoctorE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveBuildKey()) GTEST_SKIP() << "the build has no payload key";
    // A fresh sync: no update first unless a test says otherwise.
    home_.setSetting("LastSyncCheck", common::timestamp::formatLocalTimestamp(std::chrono::system_clock::now()));
  }
  void manifest(std::string_view files) const {
    // Builds the manifest's `files` object from the caller's `"name": "file"` pairs.
    std::ofstream(home_.checksDir() / "manifest.json") << "{\"files\": {" << files << "}}";
  }
  ManagedHome home_;
};

TEST_F(DoctorE2E, AllowedChecksRunCoreFirstThenByName) {
  // `A.dll` matches the manifest's `a.dll` despite its case. `x.dll` is sealed but unlisted,
  // `dir.dll` is a directory and `notes.txt` is not a `.dll`.
  for (std::string_view name : {"core.dll", "A.dll", "b.dll", "x.dll"}) home_.seal(home_.checksDir() / name, check(name));
  fs::create_directory(home_.checksDir() / "dir.dll");
  std::ofstream(home_.checksDir() / "notes.txt") << "not a check";
  manifest(R"("b": "b.dll", "a": "a.dll", "core": "core.dll", "dir": "dir.dll")");

  ProgramExit r = home_.sync({"doctor"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(ran(r.out), ElementsAre("core.dll", "A.dll", "b.dll"));
  EXPECT_THAT(r.out, HasSubstr("warning: skipping unrecognized check x.dll (not listed in checks/manifest.json)\n"));
  // Without `--list`, args is null and every flag is false. The root shown is the InstallRoot
  // setting.
  EXPECT_THAT(r.out, HasSubstr(fmt::format("ran core.dll args=null list_only=false autofix=false json=false "
                                           "dataRoot={} root={}\n",
                                           home_.dataRoot().string(), (home_.dataRoot() / "versions").string())));
  // Fresh: no update first.
  EXPECT_THAT(r.out, Not(HasSubstr("doctor update failed")));
}

TEST_F(DoctorE2E, NamesMatchTheManifestInAnyCaseAndStillNeedTheirSignature) {
  // CORE.DLL matches `core.dll` in the manifest but is signed by a signer that is not allowed. It
  // is still tried first, fails, and the series goes on.
  home_.seal(home_.checksDir() / "CORE.DLL", check("CORE.DLL"), "signer-other-org");
  home_.seal(home_.checksDir() / "a.dll", check("a.dll"));
  manifest(R"("core": "core.dll", "a": "A.DLL")");

  ProgramExit r = home_.sync({"doctor"});
  EXPECT_EQ(r.status, 0);
  // Kept and first, but refused as any payload with a signer not allowed.
  EXPECT_THAT(r.out, HasSubstr("warning: check CORE.DLL failed: untrusted sync worker \"CORE.DLL\""));
  EXPECT_LT(r.out.find("warning: check CORE.DLL failed"), r.out.find("ran a.dll"));
  EXPECT_THAT(ran(r.out), ElementsAre("a.dll"));
}

// No manifest means every check other than core is treated as unlisted.
TEST_F(DoctorE2E, WithoutAManifestOnlyCoreRuns) {
  home_.seal(home_.checksDir() / "core.dll", check("core.dll"));
  home_.seal(home_.checksDir() / "b.dll", check("b.dll"));
  ProgramExit r = home_.sync({"doctor"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(ran(r.out), ElementsAre("core.dll"));
  EXPECT_THAT(r.out, HasSubstr("warning: skipping unrecognized check b.dll (not listed in checks/manifest.json)\n"));
}

TEST_F(DoctorE2E, ACheckAnsweringFalseEndsTheSeries) {
  home_.seal(home_.checksDir() / "core.dll", check("core.dll", "false"));
  home_.seal(home_.checksDir() / "a.dll", check("a.dll"));
  manifest(R"("core": "core.dll", "a": "a.dll")");
  ProgramExit r = home_.sync({"doctor"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(ran(r.out), ElementsAre("core.dll"));
  // A check that returns false ends the series right after its own output; later checks do not
  // run.
  EXPECT_THAT(r.out, EndsWith("Check core.dll requested stop.\n"));
}

TEST_F(DoctorE2E, ListHidesTheReportsAndTellsTheChecks) {
  home_.seal(home_.checksDir() / "core.dll", check("core.dll"));
  ProgramExit full = home_.sync({"doctor", "--json"});
  EXPECT_THAT(full.out, HasSubstr("\nVerify cache\n"));
  EXPECT_THAT(full.out, HasSubstr("\nRuntime ACLs\n"));
  EXPECT_THAT(full.out, HasSubstr("args=null list_only=false autofix=false json=true"));

  // `--list` drops both reports, passes the remaining words as `args` and sets `list_only`.
  ProgramExit list = home_.sync({"doctor", "--list", "node", "npm"});
  EXPECT_EQ(list.status, 0);
  EXPECT_THAT(list.out, Not(HasSubstr("Verify cache")));
  EXPECT_THAT(list.out, Not(HasSubstr("Runtime ACLs")));
  EXPECT_THAT(list.out, HasSubstr("ran core.dll args=[\"node\",\"npm\"] list_only=true"));
}

TEST_F(DoctorE2E, TheReportsEndWithTheirTips) {
  ProgramExit r = home_.sync({"doctor"});
  EXPECT_EQ(r.status, 0);
  const fs::path data = home_.dataRoot();
  // No public key yet: the verify cache is degraded.
  EXPECT_THAT(r.out, HasSubstr("  Mode       : degraded (full Authenticode verify on each spawn)\n"
                               "  Tip        : run `rix doctor --autofix` to recreate pubkey and re-sign cache\n"));
  EXPECT_THAT(r.out, HasSubstr(fmt::format(
                         "\nRuntime ACLs\n  InstallRoot: {}\n  DataRoot   : {}\n  ShimDir    : {}\n  Proxy      : {}\n"
                         "  Tip        : run elevated `rix doctor --autofix` to re-lock .shim/proxy DACLs\n",
                         (data / "versions").string(), data.string(), (data / ".shim").string(),
                         (data / "proxy.exe").string())));
  EXPECT_THAT(r.out, EndsWith("No check files found.\n"));

  fs::create_directory(data / ".shim");
  ProgramExit fixed = home_.sync({"doctor", "--autofix"});
  EXPECT_EQ(fixed.status, 0);
  EXPECT_THAT(fixed.out, HasSubstr("  Repair     : restored verify-cache material\n"));
  EXPECT_THAT(fixed.out, HasSubstr("  Repair     : re-applied managed DACLs and re-locked shim/proxy\n"));
  // After a successful autofix, both reports print their repair lines and no tip.
  EXPECT_THAT(fixed.out, Not(HasSubstr("Tip")));
  EXPECT_TRUE(fs::exists(data / ".verify" / "pubkey.cer"));
}

TEST_F(DoctorE2E, UpdateComesFirstWhenTheLastSyncIsMoreThanADayAgo) {
  using std::chrono::hours;
  const auto now = std::chrono::system_clock::now();
  struct Case {
    std::string last;
    bool update;
  } cases[] = {
      {common::timestamp::formatLocalTimestamp(now - hours(23)), false},
      {common::timestamp::formatLocalTimestamp(now - hours(25)), true},
      {"", true},
      {"   ", true},
      {"yesterday", true},
      {"2026-02-30 10:00:00", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    home_.setSetting("LastSyncCheck", c.last);
    ProgramExit r = home_.sync({"doctor", "--list"});
    EXPECT_EQ(r.status, 0);
    // The update runs first with its own output: its downloads go to a
    // closed proxy, which leaves the assets unfetched but the update whole.
    EXPECT_EQ(r.out.starts_with("  [sync] update complete\n"), c.update) << r.out;
    EXPECT_THAT(r.out, EndsWith("No check files found.\n"));
  }
}

TEST_F(DoctorE2E, MissingAndUnreadableChecks) {
  fs::remove_all(home_.checksDir());
  ProgramExit missing = home_.sync({"doctor", "--list"});
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.out, "No checks directory found.\n");

  fs::create_directories(home_.checksDir());
  manifest("not json");
  ProgramExit malformed = home_.sync({"doctor", "--list"});
  EXPECT_EQ(malformed.status, 1);
  EXPECT_THAT(malformed.err, ::testing::StartsWith("failed to load checks manifest allowlist: "));
}

TEST_F(DoctorE2E, ADoubleClickWithNoInstallRootShowsTheErrorAfterEnter) {
  home_.setSetting("InstallRoot", "   ");
  const fs::path explorer = home_.dir() / "explorer.exe";
  // The launcher is copied under the name explorer.exe, so `sync` sees a parent process of that
  // name, as if started by a double-click.
  fs::copy_file(kBin + "parent_launcher", explorer);
  // Both a pressed Enter and the end of input end the wait, and the error is printed after the
  // prompt either way.
  for (std::string_view input : {"\n", ""}) {  // Enter, or the end of input
    ProgramExit r = home_.sync({kBin + "sync"}, input, explorer.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nPress 'Enter' to exit...\n");
    EXPECT_EQ(r.err, "install root is empty\n");
  }
}

}  // namespace
}  // namespace rix::testing
