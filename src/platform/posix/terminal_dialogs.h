// Dialogs as questions on the controlling terminal (/dev/tty), for a
// session without a display. An empty answer or end of input (Ctrl-D)
// cancels where there is nothing to keep; without a terminal every box
// fails at once.
#pragma once

#include "platform/dialogs.h"

namespace rix::platform::posix {

class TerminalDialogs final : public Dialogs {
 public:
  Status Message(MessageIcon icon, std::string_view title, std::string_view text) override;
  Status Question(std::string_view text) override;
  Result<std::string> Entry(std::string_view text, std::string_view preset) override;
  Result<std::string> Password(std::string_view title) override;
  Result<std::string> OpenFile(const FileDialog& dialog) override;
  Result<std::vector<std::string>> OpenFiles(const FileDialog& dialog) override;
  Result<std::string> OpenFolder(const FileDialog& dialog) override;
  Result<std::string> SaveFile(const FileDialog& dialog) override;
  Result<std::string> Choose(std::string_view title, std::string_view text,
                             std::span<const std::string> items) override;
};

}  // namespace rix::platform::posix
