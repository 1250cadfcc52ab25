/*
 * Provides the file steps of the verify directory, returning the tool's Status and Result types
 * instead of raw error codes. Root paths are normalised before use. Single writes and removals map
 * filesystem failures to path errors. replaceFile chains a temporary write, a removal and a
 * rename, and can wrap each step's error with a caller-supplied message.
 */
#include "common/verifycache/files.h"

#include <string_view>

#include "common/fs/clean_path.h"
#include "common/text/text.h"
#include "platform/os_error.h"
#include "platform/write_file.h"

namespace rix::common::verifycache::internal {

using errors::fail;

namespace {

Error withMessage(std::string_view message, Error cause) {
  if (message.empty()) return cause;
  return errors::wrap(message, std::move(cause));
}

}  // namespace

Result<std::string> cleanDataRoot(std::string_view dataRoot) {
  const std::string_view trimmed = text::trimSpace(dataRoot);
  std::string clean = trimmed.empty() ? std::string() : fs::CleanPath(trimmed);
  // A root that cleans to the current directory, ".", is refused just as a blank one is.
  if (clean.empty() || clean == ".") return fail("data root is empty");
  return clean;
}

Status writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  return platform::WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0666);
}

Status removeFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::remove(path, ec)) return {};
  // std::filesystem::remove returns false without an error when nothing was there, so that case is
  // turned into a not-found error that callers can test with isNotFound.
  if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return fail(platform::pathError("remove", path, ec));
}

Status replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                   const ReplaceMessages& messages) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  if (auto written = writeFile(tmp, bytes); !written) {
    (void)removeFile(tmp);
    return fail(withMessage(messages.writeTemporary, written.error()));
  }
  // A missing destination is not an error, so a first install goes straight on to the rename.
  if (auto removed = removeFile(path); !removed && !errors::isNotFound(removed.error())) {
    (void)removeFile(tmp);
    return fail(withMessage(messages.removeExisting, removed.error()));
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    (void)removeFile(tmp);
    return fail(withMessage(messages.install, platform::pathError("rename", tmp, ec)));
  }
  return {};
}

}  // namespace rix::common::verifycache::internal
