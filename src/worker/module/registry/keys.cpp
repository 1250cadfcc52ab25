// registry.list and registry.del: sub-keys, and deleting keys and values.
#include "platform/registry_store.h"
#include "worker/module/registry/path.h"
#include "worker/module/registry/registry.h"

namespace rix::sync::worker::module {
namespace {

using common::errors::fail;
using common::errors::isNotFound;
using common::errors::Kind;
using engine::Args;
using engine::Context;
using engine::Value;
using platform::RegistryKey;
using platform::RegistryStore;
namespace regaccess = platform::regaccess;

// Opens the key with query and enumerate access and returns its sub-key names; a key that does not
// exist gives an empty list, not an error.
Result<std::vector<std::string>> listSubKeys(const Args& args) {
  if (args.size() != 1) return fail("registry.list requires 1 argument: list(path)", Kind::InvalidArgument);
  ASSIGN_OR_RETURN(std::string path, engine::stringArg(args, 0));
  ASSIGN_OR_RETURN(RegistryKeyPath where, parseRegistryPath(path));
  Result<RegistryKey> key = RegistryStore::current().openKey(where.hive, where.keyPath,
                                                             regaccess::kQueryValue | regaccess::kEnumerateSubKeys);
  if (!key) {
    if (isNotFound(key.error())) return std::vector<std::string>();
    return fail(std::move(key).error());
  }
  return key->subKeyNames();
}

// What is already gone is no error.
Status ignoringNotFound(Status status) {
  // Only a not-found failure is cleared; success and every other error pass through unchanged.
  if (!status && isNotFound(status.error())) return {};
  return status;
}

Status deleteKeyOrValue(const Args& args) {
  if (args.size() != 1 && args.size() != 2) {
    return fail("registry.del requires 1 or 2 arguments: del(path, [valueName])", Kind::InvalidArgument);
  }
  ASSIGN_OR_RETURN(std::string path, engine::stringArg(args, 0));
  ASSIGN_OR_RETURN(RegistryKeyPath where, parseRegistryPath(path));
  const RegistryStore store = RegistryStore::current();
  // With one argument the whole key is deleted; deleting a key that is already missing succeeds.
  if (args.size() == 1) return ignoringNotFound(store.deleteKey(where.hive, where.keyPath));

  ASSIGN_OR_RETURN(std::string name, engine::stringArg(args, 1));
  TRY(checkValueName(name));
  // The key is opened with set-value access only; a missing key is treated as the value already
  // being gone.
  Result<RegistryKey> key = store.openKey(where.hive, where.keyPath, regaccess::kSetValue);
  // The open error is wrapped back into a Status so that ignoringNotFound can filter it the same
  // way as a delete failure.
  if (!key) return ignoringNotFound(fail(std::move(key).error()));
  return ignoringNotFound(key->deleteValue(name));
}

}  // namespace

// Both exports turn a failed result into an Error value returned to the script, not a thrown
// exception.
Result<Value> registryListSubKeys(Context& context, const Args& args) {
  return engine::adaptReturningError(context, listSubKeys(args));
}

Result<Value> registryDeleteKey(Context& context, const Args& args) {
  return engine::adaptReturningError(context, deleteKeyOrValue(args));
}

}  // namespace rix::sync::worker::module
