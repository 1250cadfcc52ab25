// URL protocols: hive\Software\Classes\scheme names the protocol, and its
// shell\open\command starts the program with the link as its argument.
#include <fmt/format.h>

#include "common/text/text.h"
#include "platform/registry_store.h"
#include "worker/module/windows/arguments.h"
#include "worker/module/windows/windows.h"

namespace rix::sync::worker::module {
namespace {

using common::errors::fail;
using common::errors::isNotFound;
using common::errors::Kind;
using common::errors::wrapAs;
using engine::Args;
using engine::Context;
using engine::Value;
using platform::RegistryHive;
using platform::RegistryKey;
using platform::RegistryStore;
namespace regaccess = platform::regaccess;
namespace regtype = platform::regtype;

// Appended to the protocol key's path by both the existence check and the writer, so the two agree
// on where the command lives.
constexpr std::string_view kCommandKey = "\\shell\\open\\command";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ^[a-z][a-z0-9+.-]*$, or with capitals allowed as well.
bool isProtocolName(std::string_view name, bool capitals) {
  // Without capitals only lowercase letters may start or continue a name; digits, '+', '.' and '-'
  // are allowed after the first character. "my-app2" passes, "2app" and "my_app" fail.
  auto letter = [capitals](char c) { return capitals ? isAsciiLetter(c) : (c >= 'a' && c <= 'z'); };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name.substr(1)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '.' && c != '-') return false;
  }
  return true;
}

std::string classesKey(std::string_view scheme) { return fmt::format("Software\\Classes\\{}", scheme); }

Result<std::string> readString(const RegistryKey& key, std::string_view name) {
  ASSIGN_OR_RETURN(platform::RegistryValue value, key.value(name));
  // Other value types are an error, which checkExisting treats as a mismatch.
  if (value.type != regtype::kSz && value.type != regtype::kExpandSz) return fail("not a string value");
  return platform::decodeString(value.data);
}

struct Registration {
  std::string description;  // the key's default value
  std::string command;      // the command key's default value
};

// Whether the protocol key is free to write: absent, or holding exactly
// `wanted` already (then there is nothing to write either).
Result<bool> checkExisting(const RegistryStore& store, RegistryHive hive, std::string_view scheme,
                           const Registration& wanted) {
  const std::string path = classesKey(scheme);
  Result<RegistryKey> key = store.openKey(hive, path, regaccess::kQueryValue);
  if (!key) {
    // A missing protocol key means it is free to write; any other failure to open it is an error.
    if (isNotFound(key.error())) return true;
    return fail(wrapAs("failed to check existing protocol: " + key.error().message(), key.error()));
  }
  const Error exists(fmt::format("protocol '{}' already exists; pass overwrite=true to replace", scheme),
                     Kind::InvalidArgument);
  // A protocol key without its command key counts as a different registration and is refused.
  Result<RegistryKey> commandKey = store.openKey(hive, path + std::string(kCommandKey), regaccess::kQueryValue);
  if (!commandKey) return fail(exists);
  Result<std::string> description = readString(*key, "");
  Result<std::string> marker = readString(*key, "URL Protocol");
  Result<std::string> command = readString(*commandKey, "");
  // The key counts as already registered only with an identical description, an empty "URL
  // Protocol" marker and an identical command; any value that cannot be read counts as different.
  if (description && marker && command && *description == wanted.description && marker->empty() &&
      *command == wanted.command) {
    // False tells the caller the wanted registration is already in place, so nothing is rewritten.
    return false;
  }
  return fail(exists);
}

Status registerProtocol(const Args& args) {
  if (args.size() < 2) {
    return fail("missing required argument(s): protocol name and app path", Kind::InvalidArgument);
  }
  ASSIGN_OR_RETURN(std::optional<std::string> name, windows::nonBlankString(args, 0));
  if (!name) return fail("protocol name argument must be a string", Kind::InvalidArgument);
  if (!JS_IsString(args[1])) return fail("app path argument must be a string", Kind::InvalidArgument);
  // The name is trimmed and then lowercased before validation, so " MyApp " registers as "myapp".
  const std::string scheme = common::text::toLower(*name);
  if (!isProtocolName(scheme, false)) {
    return fail("protocol must match ^[a-z][a-z0-9+.-]*$ pattern", Kind::InvalidArgument);
  }
  ASSIGN_OR_RETURN(std::string rawProgram, args.context().toString(args[1]));
  const std::string program(common::text::trimSpace(rawProgram));
  TRY(windows::refuseNul(program, "app path argument"));
  // The machine hive is used only for the exact string "system"; anything else, including "System"
  // or no argument, writes to the current user.
  const RegistryHive hive = windows::isString(args, 2, "system") ? RegistryHive::LocalMachine
                                                                  : RegistryHive::CurrentUser;
  // For scheme "myapp" and program C:\A\app.exe the description is "myapp Protocol" and the
  // command is the quoted path followed by a space and "%1" in quotes.
  const Registration wanted{scheme + " Protocol", fmt::format("\"{}\" \"%1\"", program)};

  const RegistryStore store = RegistryStore::current();
  // Overwriting is the default: only an explicit false runs the existence check, and a missing or
  // non-boolean fourth argument writes unconditionally.
  if (args.has(3) && JS_IsBool(args[3]) && !args.context().toBool(args[3])) {
    ASSIGN_OR_RETURN(bool write, checkExisting(store, hive, scheme, wanted));
    // The identical registration already exists, so the call succeeds without touching the
    // registry.
    if (!write) return {};
  }

  const std::string path = classesKey(scheme);
  Result<RegistryKey> key = store.createKey(hive, path, regaccess::kSetValue);
  if (!key) return fail(wrapAs("failed to create registry key: " + key.error().message(), key.error()));
  // The description and the marker are cosmetic for the shell: a failure
  // to write them does not stop the registration.
  (void)key->setValue("", platform::stringValue(wanted.description));
  (void)key->setValue("URL Protocol", platform::stringValue(""));
  Result<RegistryKey> commandKey = store.createKey(hive, path + std::string(kCommandKey), regaccess::kSetValue);
  // The command key is what starts the program, so unlike the two values above a failure here
  // fails the call.
  if (!commandKey) {
    return fail(wrapAs("failed to create registry key: " + commandKey.error().message(), commandKey.error()));
  }
  Status written = commandKey->setValue("", platform::stringValue(wanted.command));
  if (!written) return fail(wrapAs("failed to set registry value: " + written.error().message(), written.error()));
  return {};
}

Status unregisterProtocol(const Args& args) {
  // Exactly one argument is accepted, while registerProtocol accepts extra ones.
  if (args.size() != 1) return fail("protocol name argument is required", Kind::InvalidArgument);
  ASSIGN_OR_RETURN(std::optional<std::string> trimmed, windows::nonBlankString(args, 0));
  if (!trimmed) return fail("protocol name argument must be a string", Kind::InvalidArgument);
  // The untrimmed, case-preserving text is what gets validated and deleted, so surrounding spaces
  // make the name invalid rather than being ignored.
  ASSIGN_OR_RETURN(std::string name, args.context().toString(args[0]));
  if (!isProtocolName(name, true)) {
    return fail("invalid protocol name: must match ^[a-zA-Z][a-zA-Z0-9+.-]*$ pattern", Kind::InvalidArgument);
  }
  // Deepest first: a key is deleted only once it has no sub-keys. Only the
  // user's own hive is touched.
  const std::string base = classesKey(name);
  const RegistryStore store = RegistryStore::current();
  for (const std::string& path : {base + "\\shell\\open\\command", base + "\\shell\\open", base + "\\shell", base}) {
    Status deleted = store.deleteKey(RegistryHive::CurrentUser, path);
    // Keys that are already missing are skipped, so removing an unregistered or partly registered
    // protocol still succeeds.
    if (!deleted && !isNotFound(deleted.error())) {
      return fail(wrapAs(fmt::format("failed to delete registry key '{}': {}", path, deleted.error().message()),
                         deleted.error()));
    }
  }
  return {};
}

}  // namespace

Result<Value> installerCreateCustomProtocol(Context& context, const Args& args) {
  return engine::adaptReturningError(context, registerProtocol(args));
}

Result<Value> installerRemoveCustomProtocol(Context& context, const Args& args) {
  return engine::adaptReturningError(context, unregisterProtocol(args));
}

}  // namespace rix::sync::worker::module
