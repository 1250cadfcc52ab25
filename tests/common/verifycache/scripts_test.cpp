// Script records of version directories, pre-warming and removal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "common/verifycache/fixture.h"
#include "support/matchers.h"

namespace rix::common::verifycache::testing {
namespace {

using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;

// A version directory as an installation leaves it, plus files that are not
// the version's scripts.
fs::path makeVersion(rix::testing::TempDir& dir, const std::string& version) {
  const fs::path v = dir.path() / "data" / "nodejs" / version;
  // Only the top-level `.cmd` files, in any letter case, and the three npm/corepack entry scripts
  // are expected to be signed. The others are decoys: a `.cmd` in a subdirectory, a `.cmd` beside
  // an entry script, and unrelated files.
  for (const char* rel : {"npm.cmd", "npx.cmd", "corepack.CMD", "README.md", "evil.js", "sub/x.cmd",
                          "node_modules/npm/bin/npm-cli.js", "node_modules/npm/bin/npx-cli.js",
                          "node_modules/corepack/dist/corepack.js", "node_modules/npm/bin/other.cmd"}) {
    dir.write("data/nodejs/" + version + "/" + rel, std::string("rem ") + rel + "\n");
  }
  // A link in the directory may point anywhere.
  const fs::path outside = dir.write("outside.bat", "rem outside\n");
  // The link sits in the version directory but points to a file outside it; the test expects it to
  // get no record.
  fs::create_symlink(outside, v / "link.bat");
  return v;
}

TEST_F(VerifyCacheTest, VersionDirectoryGetsOneRecordPerScriptAndExecutable) {
  const fs::path node = installNode("v20.11.1");
  const fs::path v = makeVersion(dir_, "v20.11.1");
  // The trailing separator is accepted, and the path still resolves to the same version directory.
  ASSERT_THAT(SignVersionScripts(v.string() + "/"), Succeeded());
  // The single plain record belongs to the node executable; script records are counted separately
  // below.
  EXPECT_EQ(recordCount(), 1u);
  EXPECT_FALSE(record(node).empty());
  // Three batch files and three entry scripts; nothing else.
  EXPECT_EQ(scriptRecordCount(), 6u);
  for (const char* rel : {"npm.cmd", "npx.cmd", "corepack.CMD", "node_modules/npm/bin/npm-cli.js",
                          "node_modules/npm/bin/npx-cli.js", "node_modules/corepack/dist/corepack.js"}) {
    SCOPED_TRACE(rel);
    EXPECT_THAT(verifyDelegatedScript(dataRoot(), (v / rel).string()), Succeeded());
  }
  for (const char* rel : {"README.md", "evil.js", "sub/x.cmd", "node_modules/npm/bin/other.cmd", "link.bat"}) {
    SCOPED_TRACE(rel);
    EXPECT_THAT(verifyDelegatedScript(dataRoot(), (v / rel).string()),
                FailedWithMessage("delegated script cache entry missing"));
  }

  // Once written, a second pass writes nothing.
  denyCacheWrites();
  // Cache writes are denied here, so success proves that the already-signed directory (given
  // without a trailing separator) needed no write.
  EXPECT_THAT(SignVersionScripts(v.string()), Succeeded());
}

TEST_F(VerifyCacheTest, ScriptsAreTrustedOnlyWhereAndAsTheyLie) {
  const fs::path v = makeVersion(dir_, "v20.11.1");
  ASSERT_THAT(SignVersionScripts(v.string()), Succeeded());
  const fs::path npm = v / "npm.cmd";
  // Script records are keyed by a value derived from the script's path, so a copy of the file
  // elsewhere looks under a different key.
  const std::string npmKey = scriptCacheEntryRoot(*cacheKeyForPath(npm.string()));

  // Moved elsewhere: no record there.
  fs::copy_file(npm, v / "sub" / "npm.cmd");
  EXPECT_THAT(verifyDelegatedScript(dataRoot(), (v / "sub" / "npm.cmd").string()),
              FailedWithMessage("delegated script cache entry missing"));
  // A record copied to another file's key names the wrong path.
  const std::string jsKey = scriptCacheEntryRoot(*cacheKeyForPath((v / "evil.js").string()));
  // Each stored value is copied by its type, giving evil.js's key an exact copy of npm.cmd's
  // record, signature included.
  for (const auto& [name, value] : scriptRecord(npm)) {
    if (const auto* s = std::get_if<std::string>(&value)) put(jsKey, name, *s);
    if (const auto* n = std::get_if<std::uint64_t>(&value)) put(jsKey, name, *n);
    if (const auto* b = std::get_if<registry::Bytes>(&value)) put(jsKey, name, *b);
  }
  // The copied record's own path still names npm.cmd, and that is what is rejected, even though
  // the record is otherwise intact.
  EXPECT_THAT(verifyDelegatedScript(dataRoot(), (v / "evil.js").string()),
              FailedWithMessage("script cache path mismatch"));

  struct Case {
    const char* change;
    std::function<void()> apply;
    const char* message;
  } cases[] = {
      {"edited", [&] { std::ofstream(npm, std::ios::app) << "calc.exe\n"; }, "script cache size mismatch"},
      {"schema", [&] { put(npmKey, "Version", std::uint32_t{3}); }, "unsupported script cache schema version 3"},
      {"identity gone", [&] { erase(npmKey, "VolumeSerial"); }, "script cache file security state missing"},
      {"digest", [&] { put(npmKey, "Digest", std::string(64, '0')); }, "script cache digest mismatch"},
      {"signature", [&] { put(npmKey, "Sig", Bytes(64, 1)); },
       "script cache signature invalid: BCryptVerifySignature failed with status 0xc000a000"},
      {"public key swapped",
       [&] {
         // A second key is made and its public blob overwrites the stored public key, so the
         // stored fingerprint no longer matches.
         auto other = provisionKey("Other.Key");
         ASSERT_THAT(other, Succeeded());
         Bytes blob = *exportECCPublicBlob(other->key);
         std::ofstream(PubKeyPath(dataRoot()), std::ios::binary | std::ios::trunc)
             .write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
       },
       "script cache signature invalid: pubkey fingerprint mismatch"},
  };
  // Each case starts from an ensured key and a freshly signed record that verifies, so only that
  // case's change can cause the failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    ASSERT_THAT(EnsureVerifyKey(dataRoot()), Succeeded());
    ASSERT_THAT(signDelegatedScript(dataRoot(), npm.string()), Succeeded());
    ASSERT_THAT(verifyDelegatedScript(dataRoot(), npm.string()), Succeeded());
    c.apply();
    EXPECT_THAT(verifyDelegatedScript(dataRoot(), npm.string()), FailedWithMessage(c.message));
  }
}

TEST_F(VerifyCacheTest, VersionDirectoriesThatAreNotThere) {
  // A version directory that does not exist is not an error, and the cache directory is not even
  // created.
  EXPECT_THAT(SignVersionScripts((installs() / "v1.0.0").string()), Succeeded());
  EXPECT_FALSE(fs::exists(Dir(dataRoot())));
  // A path of only whitespace counts as empty.
  EXPECT_THAT(signVersionScripts(dataRoot(), " "), FailedWithMessage("version directory is empty"));
  // A bare relative name gives no data root to derive.
  EXPECT_THAT(SignVersionScripts("v1"), FailedWithMessage("unable to resolve data root from v1"));
  EXPECT_THAT(signDelegatedScript(dataRoot(), ""), FailedWithMessage("script path is empty"));
  EXPECT_THAT(signDelegatedScript(dataRoot(), (installs() / "gone.cmd").string()),
              FailedWithMessage(::testing::StartsWith("unable to stat script: ")));
}

TEST_F(VerifyCacheTest, PrewarmSignsTheActiveOrLastVersion) {
  const fs::path v20 = installNode("v20.11.1");
  const fs::path v18 = installNode("v18.0.0");
  // npm.cmd sits next to the v20 executable, so signing v20 yields exactly one script record.
  std::ofstream(v20.parent_path() / "npm.cmd") << "rem\n";

  // Nothing configured: nothing signed.
  EXPECT_THAT(PrewarmVerifyCache(false), Succeeded());
  EXPECT_EQ(recordCount(), 0u);

  useSettings([](settings::Settings& s) {
    // Surrounding spaces, an upper-case `V` and the missing `v` on the last version are all
    // tolerated. Here the active version alone is the target.
    s.ActiveVersion = " V20.11.1 ";
    s.LastVersion = "18.0.0";
  });
  auto targets = prewarmTargets(installs().string(), false);
  ASSERT_THAT(targets, Succeeded());
  EXPECT_EQ(*targets, std::vector<fs::path>{v20});
  ASSERT_THAT(PrewarmVerifyCache(false), Succeeded());
  EXPECT_FALSE(record(v20).empty());
  EXPECT_TRUE(record(v18).empty());
  EXPECT_EQ(scriptRecordCount(), 1u);
  // A warm cache: pre-warming again writes nothing.
  denyCacheWrites();
  // With writes denied, success shows that the warm cache needed no write.
  EXPECT_THAT(PrewarmVerifyCache(false), Succeeded());

  // With the settings this call leaves, the last version v18 is the only target.
  useSettings([](settings::Settings& s) { s.LastVersion = "v18.0.0"; });
  EXPECT_EQ(*prewarmTargets(installs().string(), false), std::vector<fs::path>{v18});
  // An active version with no installed directory gives no target rather than an error.
  useSettings([](settings::Settings& s) { s.ActiveVersion = "v99.0.0"; });
  EXPECT_TRUE(prewarmTargets(installs().string(), false)->empty());
}

TEST_F(VerifyCacheTest, FullPrewarmSignsEveryInstalledVersion) {
  const fs::path v9 = installNode("v9.0.0");
  const fs::path v10 = installNode("v10.1.0");
  // v11.0.0 has no executable and `other` is not a version name, so neither appears among the
  // targets.
  fs::create_directories(installs() / "v11.0.0");  // no executable
  installNode("other");
  auto targets = prewarmTargets(installs().string(), true);
  ASSERT_THAT(targets, Succeeded());
  EXPECT_EQ(*targets, (std::vector<fs::path>{v10, v9}));
  // A missing install root gives an empty list, not an error.
  EXPECT_TRUE(prewarmTargets((installs() / "missing").string(), true)->empty());

  // One failing version does not stop the others.
  installNode("v12.0.0", "signer-other-org");
  // v12's executable has a signer that is not allowed. The error names its organization, yet v9
  // and v10 are still signed.
  EXPECT_THAT(PrewarmVerifyCache(true), FailedWithMessage(::testing::HasSubstr("Other Vendor Ltd")));
  EXPECT_FALSE(record(v9).empty());
  EXPECT_FALSE(record(v10).empty());
  // Two records: v12 got none.
  EXPECT_EQ(recordCount(), 2u);
}

TEST_F(VerifyCacheTest, InvalidationRemovesEveryRecord) {
  // Invalidating with no cache present still succeeds.
  EXPECT_THAT(invalidateAllVerifyCacheEntries(), Succeeded());  // nothing there yet
  put(cacheEntryRoot("a"), "Path", std::string("x"));
  put(scriptCacheEntryRoot("b"), "Path", std::string("y"));
  // A subkey nested under a script record must also go, so removal covers whole trees.
  put(scriptCacheEntryRoot("b") + "/deeper", "Path", std::string("z"));
  ASSERT_THAT(invalidateAllVerifyCacheEntries(), Succeeded());
  // The parent of the cache root is listed to show that the `VerifyCache` key itself is gone, not
  // just emptied.
  auto root = registry::GetSubKeys(cacheRoot().substr(0, cacheRoot().rfind('/')));
  ASSERT_THAT(root, Succeeded());
  EXPECT_EQ(std::ranges::count(*root, std::string("VerifyCache")), 0);
}

TEST(VerifyCacheRegistryPaths, ParsedWithThePackagesOwnRules) {
  struct Case {
    const char* path;
    platform::RegistryHive root;
    const char* subPath;  // or the message
    bool ok;
  } cases[] = {
      {"HKCU/Software/Brindle Software", platform::RegistryHive::CurrentUser, "Software\\Brindle Software", true},
      {"  hkey_local_machine:\\/a/b ", platform::RegistryHive::LocalMachine, "a\\b", true},
      {"HKLM", platform::RegistryHive::LocalMachine, "", true},
      {"HKCR/x", {}, "unsupported registry root \"HKCR\"", false},
      {" \t", {}, "registry path is required", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto parsed = parseRegistryPath(c.path);
    if (c.ok) {
      ASSERT_THAT(parsed, Succeeded());
      EXPECT_EQ(parsed->root, c.root);
      EXPECT_EQ(parsed->subPath, c.subPath);
    } else {
      EXPECT_THAT(parsed, FailedWithMessage(c.subPath));
    }
  }
  // Deleting a subkey needs more than the one segment `Software` under the hive.
  EXPECT_THAT(deleteRegistrySubKey("HKCU/Software"),
              FailedWithMessage("registry path \"HKCU/Software\" has no subkey to delete"));
  EXPECT_THAT(deleteRegistryTree("HKCU"), Succeeded());
}

}  // namespace
}  // namespace rix::common::verifycache::testing
