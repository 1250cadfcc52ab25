/*
 * Tests the hardening of managed directories, which here means mode 0755 and the named and default
 * ACL entries removed. HardenManagedDirectory changes only risky directories outside a safe root,
 * and HardenVerifyDirectory changes its directory wherever it is. HardenRuntimeLayout walks the
 * runtime tree and reports its first failure, and RepairRuntimeACLs also locks the shim directory
 * and the proxy executable.
 */
#include "common/fs/harden.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fs_fixture.h"
#include "support/matchers.h"

namespace rix::common::fs {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using common::errors::Kind;
using platform::posix::AclList;
using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;

class HardenTest : public ManagedDirTest {};

TEST_F(HardenTest, WritableDirectoryLosesEveryWayIn) {
  // Three levels down, so the permissions alone make it risky.
  const auto installs = dir("installs", 02777);
  // Named entries for nobody in both the access list and the default list.
  ASSERT_TRUE(platform::posix::setAcl(installs, AclList::Access, "u::rwx,u:65534:rwx,g::rwx,m::rwx,o::rwx"));
  ASSERT_TRUE(platform::posix::setAcl(installs, AclList::Default, "u::rwx,g::rwx,g:65534:rwx,m::rwx,o::rwx"));

  ASSERT_THAT(HardenManagedDirectory(installs), Succeeded());
  // The setgid bit goes along with the write bits, the access list keeps only its three base
  // entries and the default list is removed.
  EXPECT_EQ(modeOf(installs), 0755u);
  EXPECT_EQ(acl(installs, AclList::Access), "u::rwx,g::r-x,o::r-x");
  EXPECT_EQ(acl(installs, AclList::Default), "");
}

TEST_F(HardenTest, OnlyRiskyExistingDirectoriesChange) {
  // Two levels down: risky whatever its permissions.
  ASSERT_EQ(::chmod(temp_.path().c_str(), 0700), 0);
  ASSERT_THAT(HardenManagedDirectory(temp_.path()), Succeeded());
  EXPECT_EQ(modeOf(temp_.path()), 0755u);

  // Deeper and private, so left alone.
  const auto privateDir = dir("private", 0700);
  ASSERT_THAT(HardenManagedDirectory(privateDir), Succeeded());
  EXPECT_EQ(modeOf(privateDir), 0700u);

  // A missing path is not created, and an empty path is accepted.
  ASSERT_THAT(HardenManagedDirectory(temp_.path() / "missing"), Succeeded());
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "missing"));
  EXPECT_THAT(HardenManagedDirectory(""), Succeeded());

  // With LOCALAPPDATA at the temp directory, paths under it are in a safe root and keep their
  // mode.
  env_.set("LOCALAPPDATA", temp_.path().string());
  const auto safe = dir("safe", 0777);
  ASSERT_THAT(HardenManagedDirectory(safe), Succeeded());
  EXPECT_EQ(modeOf(safe), 0777u);
  // The verify directory is hardened wherever it is.
  ASSERT_THAT(HardenVerifyDirectory(safe), Succeeded());
  EXPECT_EQ(modeOf(safe), 0755u);
}

TEST_F(HardenTest, UnreadableStatusIsReported) {
  const auto loop = temp_.path() / "loop";
  // A link to itself makes stat fail. The error names the path twice, once in the hardening
  // context and once from stat.
  std::filesystem::create_symlink(loop, loop);
  EXPECT_THAT(HardenManagedDirectory(loop),
              FailedWithMessage("unable to inspect " + loop.string() + " for ACL hardening: stat " + loop.string() +
                                ": too many levels of symbolic links"));
  EXPECT_THAT(HardenVerifyDirectory(loop / ".verify"),
              FailedWithMessage(StartsWith("unable to inspect " + (loop / ".verify").string() +
                                           " for verify ACL hardening: stat ")));
}

// A directory the process may not change: the failure is logged and returned.
TEST_F(HardenTest, RefusedHardeningIsLoggedAndReturned) {
  // Under AsNobody, chmod on the directory owned by root is refused, which gives AccessDenied.
  if (!AsNobody::possible()) GTEST_SKIP() << "needs root to act as another user";
  const auto installs = dir("installs", 0777);
  const std::string p = installs.string();
  struct Case {
    Status (*harden)(const std::filesystem::path&);
    std::string error;
    std::string log;
  } cases[] = {
      {HardenManagedDirectory, "ACL hardening failed for " + p + ": chmod " + p + ": operation not permitted",
       "rix: could not harden directory ACL for " + p + ": chmod " + p + ": operation not permitted"},
      {HardenVerifyDirectory, "verify ACL hardening failed for " + p + ": chmod " + p + ": operation not permitted",
       "rix: could not harden verify directory ACL for " + p + ": chmod " + p + ": operation not permitted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ::testing::internal::CaptureStderr();
    Status s;
    {
      // The block ends the impersonation before anything else touches the file system.
      AsNobody nobody;
      s = c.harden(installs);
    }
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(s, FailedWithMessage(c.error));
    EXPECT_THAT(s, FailedWith(Kind::AccessDenied));
    EXPECT_THAT(logged, MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} .*\n"));
    // The log line begins with a 20-character date and time stamp, which the regex checks and
    // substr drops.
    EXPECT_EQ(logged.substr(20), c.log + "\n");
  }
  EXPECT_EQ(modeOf(installs), 0777u);
}

TEST_F(HardenTest, RuntimeLayoutHardensEveryManagedDirectoryAndReportsTheFirstFailure) {
  // rix sits three levels down, so every directory here is risky only because of its 0777 mode.
  const auto data = dir("rix", 0777);
  std::vector<std::filesystem::path> managed = {data, dir("rix/installs", 0777)};
  for (const char* sub : {".shim", ".sync", ".cache", ".cache/versions", ".cache/http", ".verify"}) {
    managed.push_back(dir(std::filesystem::path("rix") / sub, 0777));
  }
  const auto other = dir("rix/other", 0777);
  for (const char* broken : {".link", ".nodejs"}) {
    std::filesystem::create_symlink(data / broken, data / broken);
  }

  // Self-linked entries make inspection fail, and the first failure, on .link, is reported. Every
  // managed directory is still hardened, and unlisted ones such as other are not touched.
  EXPECT_THAT(HardenRuntimeLayout(data / "installs", data),
              FailedWithMessage(StartsWith("unable to inspect " + (data / ".link").string())));
  for (const auto& p : managed) EXPECT_EQ(modeOf(p), 0755u) << p;
  EXPECT_EQ(modeOf(other), 0777u);
}

TEST_F(HardenTest, RepairLocksShimAndProxyAndHardensTheVerifyDirectory) {
  const auto data = dir("rix", 0777);
  const auto installs = dir("rix/installs", 0777);
  const auto shim = dir("rix/.shim", 0777);
  const auto verify = dir("rix/.verify", 0700);
  const auto proxy = temp_.write("rix/proxy.exe", "MZ");
  ASSERT_EQ(::chmod(proxy.c_str(), 0777), 0);

  // The install root is trimmed of spaces. Shim and proxy are locked at 0555, and the private
  // verify directory is still hardened to 0755.
  ASSERT_THAT(RepairRuntimeACLs(" " + installs.string() + " ", data), Succeeded());
  EXPECT_EQ(modeOf(data), 0755u);
  EXPECT_EQ(modeOf(installs), 0755u);
  EXPECT_EQ(modeOf(shim), 0555u);
  EXPECT_EQ(modeOf(proxy), 0555u);
  EXPECT_EQ(modeOf(verify), 0755u);

  // A missing proxy is tolerated, but a missing shim fails with NotFound.
  std::filesystem::remove(proxy);
  EXPECT_THAT(RepairRuntimeACLs(installs, data), Succeeded());
  std::filesystem::remove(shim);
  EXPECT_THAT(RepairRuntimeACLs(installs, data), FailedWithMessage(StartsWith("failed to lock shim directory: ")));
  EXPECT_THAT(RepairRuntimeACLs(installs, data), FailedWith(Kind::NotFound));

  // Empty or blank roots are refused with one message.
  for (const char* empty : {"", "  "}) {
    EXPECT_THAT(RepairRuntimeACLs(empty, data),
                FailedWithMessage("install root and data root are required for ACL repair"));
    EXPECT_THAT(RepairRuntimeACLs(installs, empty),
                FailedWithMessage("install root and data root are required for ACL repair"));
  }
}

}  // namespace
}  // namespace rix::common::fs
