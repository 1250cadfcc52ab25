#include "common/verifycache/files.h"

#include <cerrno>
#include <cstdio>

#include "common/fs/clean_path.h"
#include "common/text/text.h"
#include "platform/os_error.h"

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
  if (clean.empty() || clean == ".") return fail("data root is empty");
  return clean;
}

Status writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return fail(platform::pathError("open", path, std::error_code(errno, std::generic_category())));
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int writeErrno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    return fail(platform::pathError("write", path,
                                    std::error_code(written ? errno : writeErrno, std::generic_category())));
  }
  return {};
}

Status removeFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::remove(path, ec)) return {};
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
