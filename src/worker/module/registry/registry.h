// The "registry" host module: keys and values of the current user, the
// machine and the classes root for worker scripts (module word Registry).
//
// Every failure is returned to the script as an Error object, never thrown;
// a missing key or value is null (get), an empty array (list) or nothing at
// all (del).
#pragma once

#include "worker/engine/engine.h"
#include "worker/module/module.h"

namespace rix::sync::worker::module {

const Module& RegistryModule();

// set(path, name, [type], value): writes a value, creating the key; an
// identical value already in place is left alone.
[[nodiscard]] Result<engine::Value> registrySetValue(engine::Context& context, const engine::Args& args);
// get(path, [name]): one value as {type, value}, or every value of the key
// as [{name, type, value}].
[[nodiscard]] Result<engine::Value> registryGetValue(engine::Context& context, const engine::Args& args);
// list(path): the names of the key's direct sub-keys.
[[nodiscard]] Result<engine::Value> registryListSubKeys(engine::Context& context, const engine::Args& args);
// del(path, [name]): deletes a value, or a key without sub-keys.
[[nodiscard]] Result<engine::Value> registryDeleteKey(engine::Context& context, const engine::Args& args);

}  // namespace rix::sync::worker::module
