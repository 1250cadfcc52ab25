// registry.get: one value, or every value of a key.
#include "platform/registry_store.h"
#include "worker/module/registry/path.h"
#include "worker/module/registry/registry.h"
#include "worker/module/registry/values.h"

namespace rix::sync::worker::module {
namespace {

using common::errors::fail;
using common::errors::Kind;
using engine::Args;
using engine::Context;
using engine::HostList;
using engine::HostRecord;
using engine::HostValue;
using engine::Value;
using platform::NamedRegistryValue;
using platform::RegistryKey;
using platform::RegistryValue;

// {type, value}. A value of a type scripts have no name for is offered as
// a string list when its bytes are one, else as its raw bytes.
Result<HostValue> oneValue(const RegistryValue& value) {
  const std::string_view type = scriptTypeName(value.type);
  if (type != kUnknownType) {
    ASSIGN_OR_RETURN(HostValue data, scriptValue(value));
    return HostValue(HostRecord().add("type", std::string(type)).add("value", std::move(data)));
  }
  if (std::optional<std::vector<std::string>> items = decodeUtf16MultiSz(value.data)) {
    return HostValue(HostRecord().add("type", "MULTI_SZ").add("value", *items));
  }
  return HostValue(HostRecord().add("type", std::string(kUnknownType)).add("value", engine::Bytes(value.data)));
}

// [{name, type, value}]: a value that cannot be read keeps its place with
// an empty value, and one of an unnamed type has no value at all.
HostValue allValues(const std::vector<NamedRegistryValue>& values) {
  HostList out;
  for (const NamedRegistryValue& named : values) {
    const std::string_view type = scriptTypeName(named.value.type);
    HostRecord entry;
    entry.add("name", named.name).add("type", std::string(type));
    if (type != kUnknownType) {
      Result<HostValue> data = scriptValue(named.value);
      entry.add("value", data ? std::move(*data) : emptyScriptValue(named.value.type));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

Result<std::optional<HostValue>> getValue(const Args& args) {
  if (args.size() != 1 && args.size() != 2) {
    return fail("registry.get requires 1 or 2 arguments", Kind::InvalidArgument);
  }
  ASSIGN_OR_RETURN(std::string path, engine::stringArg(args, 0));
  std::optional<std::string> name;
  if (args.size() == 2) {
    ASSIGN_OR_RETURN(name, engine::stringArg(args, 1));
  }
  ASSIGN_OR_RETURN(RegistryKeyPath where, parseRegistryPath(path));
  if (name) TRY(checkValueName(*name));

  Result<RegistryKey> key =
      platform::RegistryStore::current().openKey(where.hive, where.keyPath, platform::regaccess::kQueryValue);
  if (!key) {
    if (common::errors::isNotFound(key.error())) return std::nullopt;
    return fail(std::move(key).error());
  }
  if (!name) {
    ASSIGN_OR_RETURN(std::vector<NamedRegistryValue> values, key->values());
    return allValues(values);
  }
  Result<RegistryValue> value = key->value(*name);
  if (!value) {
    if (common::errors::isNotFound(value.error())) return std::nullopt;
    return fail(std::move(value).error());
  }
  ASSIGN_OR_RETURN(HostValue found, oneValue(*value));
  return found;
}

}  // namespace

Result<Value> registryGetValue(Context& context, const Args& args) {
  return engine::adaptReturningError(context, getValue(args));
}

}  // namespace rix::sync::worker::module
