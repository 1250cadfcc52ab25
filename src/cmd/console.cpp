/*
 * Chooses how the standard streams reach a console: inherited handles first, then the parent's
 * console, whose devices are reopened only when a console window exists. Background mode instead
 * hides and releases any console.
 */
#include "cmd/console.h"

#include "platform/console.h"

namespace rix::sync::cmd {

using platform::Console;
using platform::StandardStream;

bool enableCLIConsole() {
  if (bindInheritedStandardHandles()) return true;
  if (!Console::hasWindow()) {
    // Attaching can fail while a window still exists, so the window is checked again; only when
    // both fail is there nothing to bind.
    if (!Console::attachParent() && !Console::hasWindow()) return false;
  }
  return rebindStandardHandles();
}

void enableBackgroundMode() {
  if (Console::hasWindow()) Console::hideWindow();
  Console::release();
}

bool bindInheritedStandardHandles() {
  // Input first; an adopted input alone does not make a console usable.
  Console::adoptInherited(StandardStream::Input);
  bool output = Console::adoptInherited(StandardStream::Output);
  bool error = Console::adoptInherited(StandardStream::Error);
  return output || error;
}

bool rebindStandardHandles() {
  Console::openDevice(StandardStream::Input);
  if (!Console::openDevice(StandardStream::Output)) return false;
  Console::openDevice(StandardStream::Error);
  return true;
}

}  // namespace rix::sync::cmd
