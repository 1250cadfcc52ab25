// The parts of the registry that do not depend on where hives are kept.
#include "platform/registry_store.h"

namespace rix::platform {

using common::errors::Kind;

std::string_view hiveName(RegistryHive hive) {
  switch (hive) {
    case RegistryHive::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegistryHive::CurrentUser: return "HKEY_CURRENT_USER";
    case RegistryHive::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegistryHive::Users: return "HKEY_USERS";
    case RegistryHive::CurrentConfig: return "HKEY_CURRENT_CONFIG";
  }
  return "";
}

Error registryNotFoundError() { return Error("The system cannot find the file specified.", Kind::NotFound, 2); }
Error registryAccessDeniedError() { return Error("Access is denied.", Kind::AccessDenied, 5); }

}  // namespace rix::platform
