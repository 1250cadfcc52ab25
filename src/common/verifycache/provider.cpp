// Finding and creating the signing key in the key storage providers.
#include "common/errors/format.h"
#include "common/text/text.h"
#include "common/verifycache/key.h"

namespace rix::common::verifycache {

using errors::fail;

Result<platform::KeyStorageProvider> openProvider(std::string_view name) {
  return platform::KeyStorageProvider::open(name);
}

Result<platform::PersistedKey> openPersistedKey(std::string_view containerName) {
  // Providers are tried hardware first; one that will not open or lacks the key is skipped. Their
  // errors are dropped, so only the not-found message is returned.
  for (std::string_view name : kKeyProviders) {
    auto provider = openProvider(name);
    if (!provider) continue;
    auto key = provider->openKey(containerName);
    if (key) return std::move(*key);
  }
  return fail(fmt::format("persisted verify key {} not found", errors::quote(containerName)));
}

Result<platform::PersistedKey> createPersistedKey(std::string_view provider, std::string_view containerName) {
  ASSIGN_OR_RETURN(platform::KeyStorageProvider opened, openProvider(provider));
  return opened.createKey(containerName);
}

Result<ProvisionedKey> provisionKey(std::string_view containerName) {
  std::string name(text::trimSpace(containerName));
  // A blank name falls back to the default container name.
  if (name.empty()) name = kDefaultKeyContainerName;
  // An existing key in any provider wins over creating one. The empty provider string tells the
  // caller the key was opened, not made.
  if (auto existing = openPersistedKey(name)) return ProvisionedKey{std::move(*existing), ""};
  for (std::string_view provider : kKeyProviders) {
    // Creation is tried provider by provider, and the first success is returned with its
    // provider's name.
    if (auto created = createPersistedKey(provider, name)) return ProvisionedKey{std::move(*created), std::string(provider)};
  }
  return fail(fmt::format("failed to provision verify signing key {}", errors::quote(name)));
}

}  // namespace rix::common::verifycache
