// A private registry and a clean settings record for each test.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "common/preferences/preferences.h"
#include "common/registry/registry.h"
#include "common/settings/settings.h"
#include "support/registry_sandbox.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rix::common::settings {

// Each test runs with LOCALAPPDATA pointed at its own temporary directory, which is why the tests
// build default install roots from appData_.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("LOCALAPPDATA", appData_.path().string());
    // Withdraw runs in both SetUp and TearDown, so every test starts and ends from the same point.
    Withdraw();
  }
  void TearDown() override {
    Withdraw();
  }

  // Writes a value under one of the preference roots.
  static void put(const std::string& root, const std::string& name, registry::Input value) {
    // The registry path is the root and the value name joined by one slash, passed as a
    // one-element path list.
    std::vector<std::string> path = {root + "/" + name};
    // ASSERT inside this helper ends only the helper, not the calling test; the streamed root and
    // name show which write failed.
    ASSERT_TRUE(registry::Put(value, path).has_value()) << root << "/" << name;
  }
  static const std::string& user() { return preferences::UserRoot(); }
  static const std::string& machine() { return preferences::MachineRoot(); }
  static const std::string& userPolicy() { return preferences::UserPolicyRoot(); }
  static const std::string& machinePolicy() { return preferences::MachinePolicyRoot(); }

  // Reads only the user root; a failed lookup and an absent value both come back as nullopt.
  static std::optional<registry::Value> stored(const std::string& name) {
    std::vector<std::string> path = {preferences::UserRoot() + "/" + name};
    auto r = registry::Get(path);
    return r ? *r : std::nullopt;
  }

  rix::testing::ScopedEnv env_;
  rix::testing::RegistrySandbox registry_;
  rix::testing::TempDir appData_;
};

}  // namespace rix::common::settings
