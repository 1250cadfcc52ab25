/*
 * Turns a URL and a destination path into a target file and writes downloaded content there.
 * fileNameFromURL takes the URL's last path segment, percent-decoded, and falls back to
 * "downloaded" for anything that is not a single plain name. resolveDestination uses that name
 * only when the destination is an existing directory. save resolves the target, creates missing
 * parent directories and hands the bytes to platform::ReplaceFile.
 */
#include "common/http/save.h"

#include <system_error>

#include "common/http/normalize.h"
#include "common/http/os_error.h"
#include "platform/path_style.h"
#include "platform/write_file.h"

namespace rix::common::http {

using errors::fail;
using errors::failf;

namespace fs = std::filesystem;

namespace {

// Only well-formed "%XY" triplets are decoded; a stray "%" or one with a bad digit is copied as
// written, so "a%2Fb" becomes "a/b" and "50%" stays "50%".
std::string percentDecode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string fileNameFromURL(std::string_view url) {
  auto parsed = parseURL(url);
  std::string path = parsed ? parsed->path : std::string();
  if (path.empty() || path.ends_with("/")) return "downloaded";
  // A path with no "/" gives npos from rfind, and npos + 1 is 0, so the whole path is used;
  // decoding comes before the checks below, so an escaped "%2F" or "%2E%2E" is still caught.
  std::string name = percentDecode(path.substr(path.rfind('/') + 1));
  // A name that would leave the directory, on this system or on Windows,
  // is not used.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return "downloaded";
  }
  return name;
}

Result<fs::path> resolveDestination(std::string_view url, const fs::path& destination) {
  std::error_code ec;
  fs::file_status st = fs::status(destination, ec);
  if (!ec && fs::is_directory(st)) return destination / platform::pathFromUtf8(fileNameFromURL(url));
  if (!ec && fs::exists(st)) return destination;
  // A destination that does not exist yet is accepted when its parent exists or is the working
  // directory, e.g. "out/file.bin" with "out" present; any other stat error, or a missing parent,
  // falls through to the failure below.
  if (ec == std::errc::no_such_file_or_directory || (!ec && !fs::exists(st))) {
    fs::path parent = destination.parent_path();
    std::error_code parentError;
    if (parent.empty() || parent == "." || fs::exists(parent, parentError)) return destination;
  }
  // A missing parent leaves ec clear, so it is given a no-such-file code rather than reported with
  // no code.
  if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return fail(pathError("stat", destination, ec));
}

Status save(std::string_view url, const fs::path& destination, std::string_view content) {
  ASSIGN_OR_RETURN(fs::path target, resolveDestination(url, destination));
  std::error_code ec;
  if (fs::path parent = target.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail(pathError("mkdir", parent, ec));
  }
  // The previous file stays whole until the new one is: a full disk or a
  // size limit costs the download, not what was there.
  return platform::ReplaceFile(target, content);
}

}  // namespace rix::common::http
