/*
 * Checks how the HTTP cache directory is derived from an install root, and that one settings
 * record supplies both the proxy fields and the cache directory of the HTTP inputs.
 */
#include "common/http_settings/http_settings.h"

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace rix::common::http {
namespace {

namespace fs = std::filesystem;

// Each case puts the cache beside the root's last component: the root is trimmed and normalised,
// set %VAR% references are expanded and unset ones stay literal, then .cache/http is added to its
// parent. A one-part relative root gives ./.cache/http, "/" stays "/", and an empty or blank root
// falls back to the running executable's directory.
TEST(HttpInputs, CacheDirectoryBesideTheInstallRoot) {
  rix::testing::ScopedEnv env;
  env.set("SYNC_TEST_BASE", "/srv/base");
  // Read from /proc/self/exe, so the expectation follows wherever the test binary runs from.
  const fs::path besideExe = fs::read_symlink("/proc/self/exe").parent_path() / ".cache" / "http";
  struct Case {
    const char* root;
    fs::path want;
  } cases[] = {
      {"/data/rix/installs", "/data/rix/.cache/http"},
      {"  /data/rix/installs/ ", "/data/rix/.cache/http"},
      {"/data//rix/./x/../installs", "/data/rix/.cache/http"},
      {"%SYNC_TEST_BASE%/installs", "/srv/base/.cache/http"},
      {"%SYNC_TEST_UNSET%/installs", "%SYNC_TEST_UNSET%/.cache/http"},
      {"installs", "./.cache/http"},
      {"/", "/.cache/http"},
      {"", besideExe},
      {"   ", besideExe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    // value_or("?") turns an absent result into a path no case expects, so a missing directory
    // fails the comparison instead of throwing.
    EXPECT_EQ(CacheDirFor(c.root).value_or("?"), c.want);
  }
}

TEST(HttpInputs, TakenFromOneSettingsRecord) {
  common::settings::Settings settings;
  settings.Root = "/data/rix/installs";
  settings.Proxy = "http://proxy:3128";
  settings.ProxyAuth = "alice:secret";
  settings.ProxyAuthType = "digest";
  // The cache path comes out exactly as in the first case of the test above, now taken from the
  // record's Root.
  common::http::Inputs inputs = InputsFor(settings);
  EXPECT_EQ(inputs.proxy.address, "http://proxy:3128");
  EXPECT_EQ(inputs.proxy.auth, "alice:secret");
  EXPECT_EQ(inputs.proxy.authType, "digest");
  EXPECT_EQ(inputs.cacheDir.value_or("?"), fs::path("/data/rix/.cache/http"));
}

}  // namespace
}  // namespace rix::common::http
