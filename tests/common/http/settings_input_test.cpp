/*
 * Checks that readHttpSettings takes its values from the loaded settings record. With Proxy set in
 * both the user root and the machine policy root, the policy value wins, while ProxyAuth and
 * InstallRoot come from the user root.
 */
#include <gtest/gtest.h>

#include "common/http/inputs.h"
#include "common/preferences/preferences.h"
#include "common/registry/registry.h"
#include "common/settings/settings.h"
#include "support/registry_sandbox.h"

namespace rix::common::http {
namespace {

// The client takes its proxy, credentials and cache root from the settings
// record, policy and machine values first.
TEST(HttpSettingsInput, ComesFromTheSettingsRecord) {
  rix::testing::RegistrySandbox sandbox;
  // Settings state is reset before and after the test, so a record loaded elsewhere cannot leak in
  // or out.
  settings::internal::resetForTesting();
  auto put = [](const std::string& root, const std::string& name, const std::string& value) {
    std::vector<std::string> path = {root + "/" + name};
    ASSERT_TRUE(registry::Put(value, path).has_value());
  };
  put(preferences::UserRoot(), "Proxy", "http://user-proxy:3128");
  put(preferences::MachinePolicyRoot(), "Proxy", "http://policy-proxy:3128");
  put(preferences::UserRoot(), "ProxyAuth", "alice:secret");
  put(preferences::UserRoot(), "InstallRoot", "/opt/rix/installs");
  settings::Load(true);
  HttpSettings s = readHttpSettings();
  EXPECT_EQ(s.proxy, "http://policy-proxy:3128");
  EXPECT_EQ(s.proxyAuth, "alice:secret");
  EXPECT_EQ(s.root, "/opt/rix/installs");
  settings::internal::resetForTesting();
}

}  // namespace
}  // namespace rix::common::http
