/*
 * Serves dialog boxes through the Dialogs interface, choosing between a zenity desktop
 * implementation and a terminal one on every call. A box goes to zenity only when DISPLAY or
 * WAYLAND_DISPLAY is set and non-empty and an executable zenity is found on PATH; otherwise it
 * goes to the terminal. SystemDialogs hands out one process-wide instance, built on first use.
 */
#include "platform/dialogs.h"

#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/environment.h"
#include "platform/posix/terminal_dialogs.h"
#include "platform/posix/zenity_dialogs.h"

namespace rix::platform {
namespace {

namespace fs = std::filesystem;

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    std::optional<std::string> value = Getenv(name);
    if (value && !value->empty()) return true;
  }
  return false;
}

// PATH is split at colons and searched in order, so the first executable zenity wins. Empty
// entries are skipped rather than taken as the current directory, and an unset PATH finds nothing.
std::optional<fs::path> findZenity() {
  const std::string path = Getenv("PATH").value_or("");
  std::string_view rest = path;
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / "zenity";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// Chooses per box, so that a display that comes or goes is followed.
class SystemChoice final : public Dialogs {
 public:
  Status Message(MessageIcon icon, std::string_view title, std::string_view text) override {
    return pick().Message(icon, title, text);
  }
  Status Question(std::string_view text) override { return pick().Question(text); }
  Result<std::string> Entry(std::string_view text, std::string_view preset) override {
    return pick().Entry(text, preset);
  }
  Result<std::string> Password(std::string_view title) override { return pick().Password(title); }
  Result<std::string> OpenFile(const FileDialog& dialog) override { return pick().OpenFile(dialog); }
  Result<std::vector<std::string>> OpenFiles(const FileDialog& dialog) override { return pick().OpenFiles(dialog); }
  Result<std::string> OpenFolder(const FileDialog& dialog) override { return pick().OpenFolder(dialog); }
  Result<std::string> SaveFile(const FileDialog& dialog) override { return pick().SaveFile(dialog); }
  Result<std::string> Choose(std::string_view title, std::string_view text,
                             std::span<const std::string> items) override {
    return pick().Choose(title, text, items);
  }

 private:
  // The desktop object is rebuilt on each pick that finds zenity, so a change of PATH between
  // boxes takes effect; the terminal object lasts for the whole process.
  Dialogs& pick() {
    if (hasDisplay()) {
      if (std::optional<fs::path> zenity = findZenity()) {
        desktop_.emplace(std::move(*zenity));
        return *desktop_;
      }
    }
    return terminal_;
  }

  posix::TerminalDialogs terminal_;
  std::optional<posix::ZenityDialogs> desktop_;
};

}  // namespace

// A function-local static: it is built once, on the first call, with thread-safe initialisation,
// and lives until exit.
Dialogs& SystemDialogs() {
  static SystemChoice dialogs;
  return dialogs;
}

}  // namespace rix::platform
