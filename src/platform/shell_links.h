// Shell links: the shortcut files the desktop shell starts programs from
// (the Start menu's entries among them).
//
// A link is made the way the shell's automation object makes one, one step
// at a time so that a caller can tell which step failed: open the link
// service, create a link object for the file it will be saved as, set its
// target and working directory, save it. Nothing is written before save(),
// which replaces a file that is already there. On Windows the service lives
// in a COM apartment of the calling thread, held while the ShellLinks
// object or any link made from it lives; here a link is a Shell Link
// (.lnk) file written directly, holding only what was set.
//
// Paths are text as the caller has them; a text holding a NUL, or longer
// than the longest path a link can hold (32767 UTF-16 units), is refused
// when it is set.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::platform {

// Where opening the link service failed: the service could not be created,
// or it does not offer the interface links are made through. open()'s
// errors carry it as a detail (as<ShellLinksOpenFailure>).
enum class ShellLinksOpenFailure { Service, Interface };

// A link being made.
class ShellLink {
 public:
  [[nodiscard]] Status setTargetPath(std::string_view path);
  [[nodiscard]] Status setWorkingDirectory(std::string_view directory);
  // Writes the link to its file.
  [[nodiscard]] Status save();

  struct State;
  explicit ShellLink(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// The link service, open for the calling thread.
class ShellLinks {
 public:
  [[nodiscard]] static Result<ShellLinks> open();
  // A new link that save() writes to `file`.
  [[nodiscard]] Result<ShellLink> create(const std::filesystem::path& file) const;

  struct Session;
  explicit ShellLinks(std::shared_ptr<Session> session) : session_(std::move(session)) {}

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace rix::platform
