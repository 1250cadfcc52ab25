/*
 * Writes a whole file in one call: creates a FileWriter with `mode`, writes once, closes; the
 * first failure returns.
 */
#include "platform/write_file.h"

namespace rix::platform {

Status WriteFile(const std::filesystem::path& path, std::string_view data, unsigned mode) {
  ASSIGN_OR_RETURN(FileWriter file, FileWriter::create(path, mode));
  TRY(file.write(data));
  return file.close();
}

}  // namespace rix::platform
