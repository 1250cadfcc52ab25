// Binding the standard streams to a console at start-up. Nothing may be
// written before one of the two procedures has run.
#pragma once

namespace rix::sync::cmd {

// Binds the standard streams to the inherited handles, else to the parent's
// console. False when no console is usable; the tool still runs, and its
// output is lost.
bool enableCLIConsole();

// Background mode: hides and frees any console.
void enableBackgroundMode();

// Adopts the inherited standard handles; true when output or error was
// adopted (input alone does not count).
bool bindInheritedStandardHandles();

// Reopens the attached console's devices as the standard streams; true when
// standard output could be opened.
bool rebindStandardHandles();

}  // namespace rix::sync::cmd
