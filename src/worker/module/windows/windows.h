// The "windows" host module: shell integration for installer-style worker
// scripts (module word Installer): URL protocols that start a program, and
// Start-menu shortcuts with the registry entries of the program's
// application user model ID (AUMID).
//
// Every failure is returned to the script as an Error object, never thrown;
// success is undefined. Nothing is rolled back after a failure.
#pragma once

#include "worker/engine/engine.h"
#include "worker/module/module.h"

namespace rix::sync::worker::module {

const Module& WindowsModule();

// registerCustomProtocol(name, programPath, scope, overwrite)
[[nodiscard]] Result<engine::Value> installerCreateCustomProtocol(engine::Context& context, const engine::Args& args);
// unregisterCustomProtocol(name)
[[nodiscard]] Result<engine::Value> installerRemoveCustomProtocol(engine::Context& context, const engine::Args& args);
// createStartMenuShortcut(appName, executablePath, aumid, scope, overwrite)
[[nodiscard]] Result<engine::Value> installerCreateShortcut(engine::Context& context, const engine::Args& args);
// removeStartMenuShortcut(appName, scope, unregister)
[[nodiscard]] Result<engine::Value> installerRemoveShortcut(engine::Context& context, const engine::Args& args);

}  // namespace rix::sync::worker::module
