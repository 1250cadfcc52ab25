// Modal dialog boxes: the caller waits until the user has closed the box.
// Every box can be cancelled (closing it counts); that outcome is the error
// DialogCanceled(), told apart from a failure by IsDialogCanceled.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"

namespace rix::platform {

enum class MessageIcon { Information, Warning, Error };

// A named set of file-name patterns ("*.zip"), matched ignoring case.
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
};

struct FileDialog {
  std::filesystem::path initialPath;  // the folder (or file) the box starts at
  std::vector<FileFilter> filters;    // none: every file
};

// "dialog canceled", of kind Cancelled.
Error DialogCanceled();
bool IsDialogCanceled(const Error& e);

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A message with an icon and one button.
  [[nodiscard]] virtual Status Message(MessageIcon icon, std::string_view title, std::string_view text) = 0;
  // Accept succeeds; declining is a cancel.
  [[nodiscard]] virtual Status Question(std::string_view text) = 0;
  // One line of text, the field starting with `preset`.
  [[nodiscard]] virtual Result<std::string> Entry(std::string_view text, std::string_view preset) = 0;
  // A password, its characters not shown.
  [[nodiscard]] virtual Result<std::string> Password(std::string_view title) = 0;
  // An existing file, several existing files, an existing folder, or a file
  // to save to (confirmed when it exists).
  [[nodiscard]] virtual Result<std::string> OpenFile(const FileDialog& dialog) = 0;
  [[nodiscard]] virtual Result<std::vector<std::string>> OpenFiles(const FileDialog& dialog) = 0;
  [[nodiscard]] virtual Result<std::string> OpenFolder(const FileDialog& dialog) = 0;
  [[nodiscard]] virtual Result<std::string> SaveFile(const FileDialog& dialog) = 0;
  // One of `items`; `title` may be empty.
  [[nodiscard]] virtual Result<std::string> Choose(std::string_view title, std::string_view text,
                                                   std::span<const std::string> items) = 0;
};

// The system's dialogs. On this host: the desktop's (through zenity) when a
// display is named (DISPLAY or WAYLAND_DISPLAY) and zenity is installed,
// otherwise questions on the controlling terminal; with neither, every box
// fails at once.
Dialogs& SystemDialogs();

}  // namespace rix::platform
