/*
 * Builds the windows module's table once, on first use, pairing each script-facing name with its
 * word and its handler. All four operations run synchronously.
 */
#include "worker/module/windows/windows.h"

namespace rix::sync::worker::module {

const Module& WindowsModule() {
  using engine::Call;
  // A function-local static is initialized once, even when several threads call this first, and
  // lives for the rest of the program, so the reference returned stays valid.
  static const Module windows{
      .name = "windows",
      .word = "Installer",
      .operations =
          {
              {"registerCustomProtocol", "CreateCustomProtocol", Call::Sync, installerCreateCustomProtocol},
              {"unregisterCustomProtocol", "RemoveCustomProtocol", Call::Sync, installerRemoveCustomProtocol},
              {"createStartMenuShortcut", "CreateShortcut", Call::Sync, installerCreateShortcut},
              {"removeStartMenuShortcut", "RemoveShortcut", Call::Sync, installerRemoveShortcut},
          },
  };
  return windows;
}

}  // namespace rix::sync::worker::module
