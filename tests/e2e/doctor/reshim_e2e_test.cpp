// `reshim` through the built tool, with a stand-in reshim.exe beside a link
// of the tool that records what it was given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "e2e/doctor/managed_home.h"
#include "support/servers/loopback.h"

namespace rix::testing {
namespace {

namespace fs = std::filesystem;

class ReshimE2E : public ::testing::Test {
 protected:
  // The tool placed in a directory of its own with a reshim.exe that
  // exits with `code` and records its arguments and the shim directory's
  // mode while it runs.
  std::string toolWithReshim(int code) {
    const fs::path bin = home_.dir() / "bin";
    fs::create_directories(bin);
    const fs::path tool = bin / "sync";
    std::error_code linked;
    fs::create_hard_link(kBin + "sync", tool, linked);
    if (linked) fs::copy_file(kBin + "sync", tool);
    const fs::path reshim = home_.dir().string() + "/bin/reshim.exe";
    std::ofstream(reshim) << fmt::format(
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '{0}/args'\nstat -c %a '{1}' > '{0}/mode'\n"
        "echo reshim out\necho reshim err >&2\nexit {2}\n",
        home_.dir().string(), (home_.dataRoot() / ".shim").string(), code);
    fs::permissions(reshim, fs::perms::owner_all);
    return tool.string();
  }
  std::string recorded(std::string_view name) const { return readText((home_.dir() / name).string()); }
  fs::perms shimWriteBits() const {
    return fs::status(home_.dataRoot() / ".shim").permissions() &
           (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
  }

  ManagedHome home_;
};

TEST_F(ReshimE2E, RunsReshimWithForceAndSilentWhileTheShimsAreWritable) {
  const std::string tool = toolWithReshim(0);
  struct Case {
    std::vector<std::string> args;
    std::string recorded;
  } cases[] = {{{"reshim"}, "--force\n"}, {{"reshim", "--silent"}, "--force\n--silent\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recorded);
    ProgramExit r = home_.sync(c.args, {}, tool);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "reshim out\n");
    EXPECT_EQ(r.err, "reshim err\n");
    EXPECT_EQ(recorded("args"), c.recorded);
    // Owner-writable while reshim ran; locked again afterwards.
    EXPECT_NE(std::stoi(recorded("mode"), nullptr, 8) & S_IWUSR, 0);
    EXPECT_EQ(shimWriteBits(), fs::perms::none);
  }
}

TEST_F(ReshimE2E, AFailingReshimIsReportedAfterTheShimsAreLockedAgain) {
  ProgramExit r = home_.sync({"reshim"}, {}, toolWithReshim(2));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "reshim err\nfailed to reshim: exit status 2\n");
  EXPECT_EQ(shimWriteBits(), fs::perms::none);
}

TEST_F(ReshimE2E, ABlankRootUnlocksNothing) {
  home_.setSetting("InstallRoot", " \t ");
  ProgramExit r = home_.sync({"reshim", "--silent"}, {}, toolWithReshim(0));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "install root is not configured\n");
  EXPECT_FALSE(fs::exists(home_.dir() / "args"));
  EXPECT_FALSE(fs::exists(home_.dataRoot() / ".shim"));
}

}  // namespace
}  // namespace rix::testing
