#include "common/fs/shim_write.h"

#include <fcntl.h>

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fs_fixture.h"
#include "support/matchers.h"

namespace rix::common::fs {
namespace {

using ::testing::StartsWith;
using common::errors::Kind;
using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;

constexpr const char* kHint = " (protected DACL; run elevated `rix doctor --autofix` to repair runtime ACLs)";

class ShimWriteTest : public ManagedDirTest {
 protected:
  ShimWriteTest() : shim(temp_.path() / ".shim"), proxy(temp_.write("proxy.exe", "MZ")) {}
  std::filesystem::path shim;
  std::filesystem::path proxy;
};

TEST_F(ShimWriteTest, WritableOnlyWhileTheActionRuns) {
  mode_t shimDuring = 0, proxyDuring = 0;
  ASSERT_THAT(RunWithRuntimeShimWrite(shim, proxy,
                                      [&]() -> Status {
                                        shimDuring = modeOf(shim);
                                        proxyDuring = modeOf(proxy);
                                        return {};
                                      }),
              Succeeded());
  EXPECT_EQ(shimDuring, 0755u);
  EXPECT_EQ(proxyDuring, 0755u);
  EXPECT_EQ(modeOf(shim), 0555u);
  EXPECT_EQ(modeOf(proxy), 0555u);

  // No proxy given, or none there yet: only the shim directory is involved.
  for (const std::filesystem::path& noProxy : {std::filesystem::path(), temp_.path() / "none.exe"}) {
    SCOPED_TRACE(noProxy);
    ASSERT_THAT(RunWithRuntimeShimWrite(shim, noProxy, [&]() -> Status { return {}; }), Succeeded());
    EXPECT_EQ(modeOf(shim), 0555u);
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "none.exe"));
  }
}

TEST_F(ShimWriteTest, EveryWayOutLocksAgain) {
  const Error failed("reshim exited with status 3");
  struct Case {
    const char* name;
    std::function<Status()> action;
    std::string error;  // empty: succeeds
  } cases[] = {
      {"action fails", [&]() -> Status { return std::unexpected(failed); }, failed.message()},
      // Locking the shim directory again fails once it is gone; the action's
      // own error still wins, and the proxy is locked regardless.
      {"action fails, re-lock fails",
       [&]() -> Status {
         std::filesystem::remove(shim);
         return std::unexpected(failed);
       },
       failed.message()},
      {"re-lock fails",
       [&]() -> Status {
         std::filesystem::remove(shim);
         return {};
       },
       "stat " + shim.string() + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(RunWithRuntimeShimWrite(shim, proxy, c.action), FailedWithMessage(c.error));
    EXPECT_EQ(modeOf(proxy), 0555u);
    if (std::filesystem::exists(shim)) {
      EXPECT_EQ(modeOf(shim), 0555u);
    }
  }

  EXPECT_THROW((void)RunWithRuntimeShimWrite(shim, proxy, []() -> Status { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_EQ(modeOf(shim), 0555u);
  EXPECT_EQ(modeOf(proxy), 0555u);
}

TEST_F(ShimWriteTest, RefusedProxyLeavesTheShimDirectoryLocked) {
  const auto loop = temp_.path() / "loop";
  std::filesystem::create_symlink(loop, loop);
  const std::string badProxy = (loop / "proxy.exe").string();
  bool ran = false;
  EXPECT_THAT(RunWithRuntimeShimWrite(shim, badProxy,
                                      [&]() -> Status {
                                        ran = true;
                                        return {};
                                      }),
              FailedWithMessage("failed to unlock proxy executable " + badProxy +
                                ": failed to inspect proxy executable " + badProxy + ": stat " + badProxy +
                                ": too many levels of symbolic links" + kHint));
  EXPECT_FALSE(ran);
  EXPECT_EQ(modeOf(shim), 0555u);
}

TEST_F(ShimWriteTest, PathErrors) {
  auto nothing = []() -> Status { return {}; };
  EXPECT_THAT(RunWithRuntimeShimWrite("", proxy, nothing), FailedWithMessage("shim directory path is empty"));
  EXPECT_THAT(LockShimDirectory("."), FailedWithMessage("shim directory path is empty"));
  EXPECT_THAT(UnlockProxyExecutable(""), FailedWithMessage("proxy executable path is empty"));
  EXPECT_THAT(RunWithRuntimeShimWrite(proxy / ".shim", proxy, nothing),
              FailedWithMessage(StartsWith("failed to create shim directory: mkdir " + (proxy / ".shim").string())));
}

// As its owner without root's overrides: a locked shim directory refuses a
// new shim, and the owner can still unlock it.
TEST_F(ShimWriteTest, LockedShimDirectoryRefusesItsOwner) {
  if (!AsNobody::possible()) GTEST_SKIP() << "needs root to act as another user";
  std::filesystem::create_directory(shim);
  ASSERT_EQ(::chown(shim.c_str(), kNobody, kNobody), 0);
  auto create = [&](const char* name) {
    const int fd = ::open((shim / name).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  };
  AsNobody nobody;
  bool createdDuring = false;
  ASSERT_THAT(RunWithRuntimeShimWrite(shim, "",
                                      [&]() -> Status {
                                        createdDuring = create("node.cmd");
                                        return {};
                                      }),
              Succeeded());
  EXPECT_TRUE(createdDuring);
  EXPECT_FALSE(create("npm.cmd"));
  EXPECT_EQ(errno, EACCES);

  // Someone else's shim directory cannot be unlocked.
  ASSERT_EQ(::setfsuid(0), kNobody);
  ASSERT_EQ(::chown(shim.c_str(), 0, 0), 0);
  ::setfsuid(kNobody);
  EXPECT_THAT(RunWithRuntimeShimWrite(shim, "", [] { return Status(); }),
              FailedWithMessage("failed to unlock shim directory " + shim.string() + ": chmod " + shim.string() +
                                ": operation not permitted" + kHint));
  EXPECT_THAT(UnlockShimDirectory(shim), FailedWith(Kind::AccessDenied));
}

}  // namespace
}  // namespace rix::common::fs
