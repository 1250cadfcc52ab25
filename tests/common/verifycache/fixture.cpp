/*
 * Implements the verify-cache fixture: each test gets its own key storage directory, an optional
 * SoftHSM token, an isolated trust store and a data root, plus settings pointing at an installs
 * directory. Signed executables are made once per leaf name and kept for the whole process, and
 * installNode copies them into place. The other helpers read, write, delete and count cache
 * records in the sandboxed registry, asserting success as they go.
 */
#include "common/verifycache/fixture.h"

#include <gmock/gmock.h>

#include "platform/posix/key_storage.h"
#include "platform/posix/registry_directory.h"
#include "support/authenticode/pe_image.h"
#include "support/authenticode/tools.h"
#include "support/matchers.h"
#include "support/pki.h"

namespace rix::common::verifycache::testing {

using rix::testing::Succeeded;

namespace {

// One signed image for the whole run; tests copy it.
const fs::path& signedImage(const std::string& leaf) {
  // Both statics live for the process, so each leaf is built and signed at most once and later
  // calls return the stored path.
  static rix::testing::TempDir dir;
  static std::map<std::string, fs::path> images;
  auto [it, added] = images.try_emplace(leaf);
  if (added) {
    // An unsigned PE is written under in/ and signed as the named leaf into the directory root.
    const fs::path in = dir.write("in/" + leaf + ".exe", rix::testing::makePeImage());
    it->second = dir.path() / (leaf + ".exe");
    EXPECT_THAT(rix::testing::signImageAs(in, it->second, leaf), Succeeded());
  }
  return it->second;
}

}  // namespace

void VerifyCacheTest::setUpWith(Provider provider) {
  env_.set(platform::posix::kKeyStorageDirVariable, (dir_.path() / "keys").string());
  env_.unset(platform::posix::kPkcs11UriVariable);
  if (provider == Provider::Token) {
    token_ = rix::testing::SoftHsmToken::create();
    ASSERT_NE(token_, nullptr);
  }
  rix::testing::isolateTrust(env_, dir_, rix::testing::pkiFile("root.pem"));
  // dataRoot_ must be set before installs() is used, and useSettings runs last because it reads
  // installs().
  dataRoot_ = dir_.path() / "data";
  fs::create_directories(installs());
  useSettings();
}

void VerifyCacheTest::useSettings(const std::function<void(settings::Settings&)>& edit) {
  settings::Settings s;
  s.Root = installs().string();
  s.AuthenticodeRevocation = "disabled";
  if (edit) edit(s);
  // The old ScopedSettings is destroyed before the new one is made, so its restore runs first and
  // cannot undo the new record.
  settings_.reset();
  settings_.emplace(std::move(s));
}

fs::path VerifyCacheTest::installNode(const std::string& versionDir, const std::string& leaf) {
  const fs::path node = installs() / versionDir / "node.exe";
  fs::create_directories(node.parent_path());
  // copy_file with default options fails on an existing target, so removing first also yields a
  // fresh file ID on each call.
  fs::remove(node);
  fs::copy_file(signedImage(leaf), node);
  return node;
}

registry::ValueMap VerifyCacheTest::record(const fs::path& node) const {
  auto key = cacheKeyForPath(node.string());
  EXPECT_THAT(key, Succeeded());
  // On failure the expectation is recorded and an empty map is returned, so callers see no values
  // rather than a crash.
  if (!key) return {};
  auto values = readCacheEntry(*key);
  EXPECT_THAT(values, Succeeded());
  return values.value_or(registry::ValueMap{});
}

registry::ValueMap VerifyCacheTest::scriptRecord(const fs::path& script) const {
  auto key = cacheKeyForPath(script.string());
  EXPECT_THAT(key, Succeeded());
  if (!key) return {};
  auto values = readScriptCacheEntry(*key);
  EXPECT_THAT(values, Succeeded());
  return values.value_or(registry::ValueMap{});
}

void VerifyCacheTest::put(const std::string& keyPath, const std::string& name, const registry::Input& value) const {
  // The value name is addressed as the last component of a slash-joined path.
  const std::string path = keyPath + "/" + name;
  ASSERT_THAT(registry::Put(value, std::span<const std::string>(&path, 1)), Succeeded());
}

void VerifyCacheTest::erase(const std::string& keyPath, const std::string& name) const {
  auto parsed = parseRegistryPath(keyPath);
  ASSERT_THAT(parsed, Succeeded());
  auto key = platform::RegistryStore::current().openKey(parsed->root, parsed->subPath, platform::regaccess::kAllAccess);
  ASSERT_THAT(key, Succeeded());
  ASSERT_THAT(key->deleteValue(name), Succeeded());
}

std::size_t VerifyCacheTest::recordCount() const {
  auto keys = registry::GetSubKeys(cacheRoot());
  EXPECT_THAT(keys, Succeeded());
  // The "scripts" subkey under the cache root is not an executable record and is left out of the
  // count.
  return keys ? static_cast<std::size_t>(std::ranges::count_if(*keys, [](const auto& k) { return k != "scripts"; }))
              : 0;
}

std::size_t VerifyCacheTest::scriptRecordCount() const {
  auto keys = registry::GetSubKeys(scriptCacheRoot());
  EXPECT_THAT(keys, Succeeded());
  return keys ? keys->size() : 0;
}

void VerifyCacheTest::denyCacheWrites() const {
  auto parsed = parseRegistryPath(cacheRoot());
  ASSERT_THAT(parsed, Succeeded());
  ASSERT_THAT(platform::posix::setDenial(platform::RegistryStore::current(), parsed->root, parsed->subPath,
                                         platform::posix::RegistryDenial::Write),
              Succeeded());
}

}  // namespace rix::common::verifycache::testing
