// A data root, installs directory, registry, key storage and trust store of
// their own for each verify-cache test, with Node.js executables signed by
// the build's test PKI.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/registry/registry.h"
#include "common/settings/snapshot.h"
#include "common/verifycache/key.h"
#include "common/verifycache/records.h"
#include "platform/key_storage.h"
#include "support/registry_sandbox.h"
#include "support/scoped_env.h"
#include "support/softhsm_token.h"
#include "support/temp_dir.h"

namespace rix::common::verifycache::testing {

namespace fs = std::filesystem;

enum class Provider { Software, Token };

class VerifyCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { setUpWith(Provider::Software); }
  void setUpWith(Provider provider);

  // A signed executable at <installs>/<version>/node.exe (a fresh file, so
  // a new file ID, each time).
  fs::path installNode(const std::string& versionDir, const std::string& leaf = "signer-ec256");
  // Settings with the installs directory and revocation checking off, and
  // `edit` applied.
  void useSettings(const std::function<void(settings::Settings&)>& edit = {});

  std::string dataRoot() const { return dataRoot_.string(); }
  fs::path installs() const { return dataRoot_ / "nodejs"; }
  registry::ValueMap record(const fs::path& node) const;
  registry::ValueMap scriptRecord(const fs::path& script) const;
  void put(const std::string& keyPath, const std::string& name, const registry::Input& value) const;
  void erase(const std::string& keyPath, const std::string& name) const;
  std::size_t recordCount() const;
  std::size_t scriptRecordCount() const;
  // Refuses writes below the cache root from now on.
  void denyCacheWrites() const;

  rix::testing::TempDir dir_;
  rix::testing::RegistrySandbox registry_;
  rix::testing::ScopedEnv env_;
  std::unique_ptr<rix::testing::SoftHsmToken> token_;
  fs::path dataRoot_;
  std::optional<settings::ScopedSettings> settings_;
};

}  // namespace rix::common::verifycache::testing
