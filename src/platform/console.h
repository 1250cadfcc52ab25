// The console the process talks to through its standard streams.
//
// The tool is a GUI-subsystem program on Windows: it has no console of its
// own and binds to its parent's at start. Each operation here is one step of
// that binding; the entry composes them. On this system the console is the
// controlling terminal, and the standard streams are descriptors 0, 1 and 2.
#pragma once

#include <string_view>

namespace rix::platform {

enum class StandardStream { Input, Output, Error };

class Console {
 public:
  // Whether the process has a console window (here: a controlling terminal).
  static bool hasWindow();
  // Hides the console window. A terminal belongs to the user's shell, not to
  // this process, so here there is nothing to hide.
  static void hideWindow();
  // Attaches to the parent process's console; false when it has none.
  static bool attachParent();
  // Detaches from the console: a standard stream on the console reaches
  // nothing afterwards and what is written to it is dropped. Streams
  // redirected to a file or a pipe are not the console's and stay as they
  // are.
  static void release();
  // Keeps the inherited standard stream of `role` when it is a usable
  // handle; false when there is none. A stream that is not kept is pointed
  // at nothing, so a file opened later never takes its place.
  static bool adoptInherited(StandardStream role);
  // Opens the console device for reading and writing and makes it the
  // standard stream of `role`; false when it cannot be opened.
  static bool openDevice(StandardStream role);
  // Writes `text` to the standard stream of `role` as one write, after what
  // the C library still holds for that stream, so that lines from several
  // writers never interleave and keep their order. Failures are ignored: a
  // stream whose reader has gone (a closed pipe) fails the write and does not
  // end the process.
  static void write(StandardStream role, std::string_view text);
};

}  // namespace rix::platform
