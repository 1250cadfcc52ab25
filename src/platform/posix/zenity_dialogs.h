// Dialogs as desktop windows shown by the zenity program.
#pragma once

#include <filesystem>

#include "platform/dialogs.h"

namespace rix::platform::posix {

class ZenityDialogs final : public Dialogs {
 public:
  explicit ZenityDialogs(std::filesystem::path program) : program_(std::move(program)) {}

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

 private:
  // The box's answer (its output without the final line end); exit 1 is a
  // cancel, any other failure an error.
  [[nodiscard]] Result<std::string> run(std::vector<std::string> arguments) const;
  std::filesystem::path program_;
};

}  // namespace rix::platform::posix
