// The doctor's view of the verify cache and its repair.
#include "common/verifycache/status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/verifycache/fixture.h"
#include "support/matchers.h"

namespace rix::common::verifycache::testing {
namespace {

using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;

// The cache location as the doctor report prints it, after the count of entries.
const char* const kCacheLine = "entries at HKCU\\Software\\Brindle Software\\Preferences\\rix\\VerifyCache";

std::string report(const CacheStatus& s) {
  std::ostringstream out;
  WriteDoctorReport(out, s);
  return out.str();
}

TEST_F(VerifyCacheTest, FreshInstallationIsDegraded) {
  // Surrounding spaces and a trailing separator are removed; the collected DataRoot equals
  // `dataRoot()` exactly.
  const CollectedStatus c = CollectStatus(" " + dataRoot() + "/ ");
  ASSERT_THAT(c.error, Succeeded());
  // A fresh install has no public key file and no key container, zero entries and no paths, so it
  // is degraded.
  EXPECT_EQ(c.status, (CacheStatus{dataRoot(), PubKeyPath(dataRoot()).string(), false, false, 0, {}, true}));
  EXPECT_EQ(report(c.status), "Verify cache\n"
                              "  Pubkey     : missing (" + PubKeyPath(dataRoot()).string() + ")\n"
                              "  HKCU cache : 0 " + kCacheLine + "\n"
                              "  Mode       : degraded (full Authenticode verify on each spawn)\n");
}

TEST_F(VerifyCacheTest, RepairEnsuresTheKeyAndSignsTheActiveVersion) {
  // No active and no last version: only the key material.
  ASSERT_THAT(RepairForDoctor(dataRoot()), Succeeded());
  CollectedStatus c = CollectStatus(dataRoot());
  EXPECT_TRUE(c.status.PubKeyPresent);
  EXPECT_TRUE(c.status.KeyContainerPresent);
  EXPECT_FALSE(c.status.Degraded);
  EXPECT_EQ(c.status.CacheEntries, 0);
  // With a key ready but zero entries, the mode line reports a ready key and an empty cache, not
  // degraded.
  EXPECT_EQ(modeDoctorLine(c.status.CacheEntries, c.status.Degraded),
            "accelerated key ready; cache empty until install/use/reshim");

  const fs::path node = installNode("v20.11.1");
  std::ofstream(node.parent_path() / "npm.cmd") << "rem\n";
  // The active version without its `v` prefix still resolves to the installed v20.11.1.
  useSettings([](settings::Settings& s) { s.ActiveVersion = "20.11.1"; });
  ASSERT_THAT(RepairForDoctor(dataRoot()), Succeeded());
  c = CollectStatus(dataRoot());
  // The executable's record and the "scripts" key; only the first has a path.
  EXPECT_EQ(c.status.CacheEntries, 2);
  EXPECT_EQ(c.status.CachedPaths, std::vector<std::string>{node.string()});
  EXPECT_EQ(report(c.status), "Verify cache\n"
                              "  Pubkey     : present (" + PubKeyPath(dataRoot()).string() + ")\n"
                              "  HKCU cache : 2 " + kCacheLine + "\n"
                              "    - " + node.string() + "\n"
                              "  Mode       : accelerated (pubkey + HKCU cache)\n");

  // A blank or missing path counts but is not listed.
  put(cacheEntryRoot("blank"), "Path", std::string("  "));
  // A whitespace Path and a numeric Path both count as entries, but neither is listed, so the
  // counts become 4 and 1.
  put(cacheEntryRoot("numeric"), "Path", std::uint32_t{7});
  c = CollectStatus(dataRoot());
  EXPECT_EQ(c.status.CacheEntries, 4);
  EXPECT_EQ(c.status.CachedPaths.size(), 1u);
}

TEST_F(VerifyCacheTest, MissingFingerprintIsRepairedWithoutDroppingRecords) {
  const fs::path node = installNode("v20.11.1");
  ASSERT_THAT(SignNodeCache(node.string()), Succeeded());
  // Without the fingerprint file, the public key still counts as present and the mode stays
  // accelerated.
  fs::remove(PubKeyFingerprintPath(dataRoot()));
  CollectedStatus c = CollectStatus(dataRoot());
  EXPECT_TRUE(c.status.PubKeyPresent);
  EXPECT_EQ(modeDoctorLine(c.status.CacheEntries, c.status.Degraded), "accelerated (pubkey + HKCU cache)");

  ASSERT_THAT(RepairForDoctor(dataRoot()), Succeeded());
  EXPECT_TRUE(fs::exists(PubKeyFingerprintPath(dataRoot())));
  // Repair restores the fingerprint while keeping the existing record verifiable, so the cache was
  // not wiped.
  EXPECT_THAT(verifyNodeCache(dataRoot(), node.string(), {}), Succeeded());
}

TEST_F(VerifyCacheTest, StatusErrors) {
  // Surrounding spaces and a lone `.` leave no data root.
  EXPECT_THAT(CollectStatus(" . ").error, FailedWithMessage("data root is empty"));
  // A public key that cannot be looked up: the status so far comes along.
  const std::string root = (dir_.path() / "looped").string();
  fs::create_directories(root);
  // A directory link to itself makes looking up the public key fail. The error still carries the
  // data root and key path collected so far.
  fs::create_directory_symlink(Dir(root), Dir(root));
  const CollectedStatus c = CollectStatus(root);
  EXPECT_THAT(c.error, FailedWithMessage(::testing::StartsWith("failed to inspect public key: ")));
  EXPECT_EQ(c.status.DataRoot, root);
  EXPECT_EQ(c.status.PubKeyPath, PubKeyPath(root).string());
}

}  // namespace
}  // namespace rix::common::verifycache::testing
