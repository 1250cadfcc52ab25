/*
 * Prints warnings about where the install root is placed to standard error; each function returns
 * silently when its condition does not hold. The layout warning depends on the shape of the path
 * alone. The shared-writable warning reads the access list through AllowsCrossUserWrite.
 */
#include "common/fs/root_warnings.h"

#include <fmt/format.h>

#include "common/errors/format.h"
#include "common/fs/clean_path.h"
#include "common/fs/managed_paths.h"
#include "platform/console.h"
#include "platform/path_style.h"

namespace rix::common::fs {

namespace {

void warn(const std::string& text) { platform::Console::write(platform::StandardStream::Error, text); }

}  // namespace

void WarnRiskyRootLayout(const std::filesystem::path& installRoot) {
  if (!HasRiskyDataRootLayout(installRoot)) return;
  const std::string clean = CleanPath(installRoot.string());
  // Because HasRiskyDataRootLayout held, this is the volume root, for example "C:\" for
  // "C:\installs".
  const std::string volume = DirPath(clean);
  // The example nests one level below the volume root, where the data root
  // is the product's own directory.
  const std::string nested = (platform::pathFromUtf8(volume) / "rix").string();
  // The suggestion joins the nested example, a separator and "installs", giving "C:\rix\installs"
  // for the "C:\" volume.
  warn(fmt::format("warning: install root {} places RIX runtime data on drive root {}. Prefer a nested path such as "
                   "{}{}installs.\n",
                   errors::quote(clean), errors::quote(volume), nested, char(std::filesystem::path::preferred_separator)));
}

void WarnSharedWritableRoot(const std::filesystem::path& installRoot) {
  const std::string clean = CleanPath(installRoot.string());
  // An empty or "." root produces no warning.
  if (clean == "." || !AllowsCrossUserWrite(platform::pathFromUtf8(clean))) return;
  // Positional arguments let one separator character fill all three joins in the suggested path.
  warn(fmt::format("warning: install root {0} is writable by other users. Prefer %LOCALAPPDATA%{1}Brindle "
                   "Software{1}rix{1}installs (or a private Program Files path). Shared writable roots enable "
                   "version-dir planting.\n",
                   errors::quote(clean), char(std::filesystem::path::preferred_separator)));
}

}  // namespace rix::common::fs
