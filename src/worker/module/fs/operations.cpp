// The file operations of the fs module: each reads its arguments, does its
// work through the functions beside it, and answers true or throws.
#include <charconv>
#include <filesystem>
#include <string>

#include "common/text/text.h"
#include "platform/directories.h"
#include "platform/os_error.h"
#include "platform/path_style.h"
#include "platform/read_file.h"
#include "platform/write_file.h"
#include "worker/module/archive/archive.h"
#include "worker/module/fs/copy.h"
#include "worker/module/fs/fs.h"
#include "worker/module/fs/links.h"
#include "worker/module/fs/listing.h"

namespace rix::sync::worker::module {
namespace {

namespace fs = std::filesystem;
using common::errors::fail;
using common::errors::Kind;
using engine::Args;
using engine::boolArg;
using engine::Context;
using engine::stringArg;
using engine::Value;

// Turns a Status into the script-visible true, or passes its error up unchanged.
Result<Value> done(Context& context, Status status) {
  if (!status) return std::unexpected(std::move(status).error());
  return context.newBool(true);
}

// Octal after a leading "0", decimal otherwise; 0 for anything else.
unsigned parseMode(std::string_view text) {
  // "0755" parses as octal 493 and "755" as decimal 755. Empty text, "0x1f" or trailing characters
  // fail the full-length check and give 0, and so does "0" itself.
  const int base = text.starts_with('0') ? 8 : 10;
  unsigned mode = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mode, base);
  return ec == std::errc() && end == text.data() + text.size() ? mode : 0;
}

// A path argument: scripts hand paths over as UTF-8 text.
Result<fs::path> pathArg(const Args& args, size_t i) {
  ASSIGN_OR_RETURN(std::string text, stringArg(args, i));
  return platform::pathFromUtf8(text);
}

}  // namespace

Result<Value> fsCopy(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(const fs::path source, pathArg(args, 0));
  ASSIGN_OR_RETURN(const fs::path destination, pathArg(args, 1));
  // The third argument is the overwrite flag, false when absent.
  return done(context, copyRecursive(source, destination, boolArg(args, 2, false)));
}

Result<Value> fsMove(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(const fs::path source, pathArg(args, 0));
  ASSIGN_OR_RETURN(const fs::path destination, pathArg(args, 1));
  return done(context, moveRecursive(source, destination));
}

Result<Value> fsRemove(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(const fs::path path, pathArg(args, 0));
  std::error_code ec;
  // remove_all deletes a whole tree; a path that does not exist raises no error and still answers
  // true.
  fs::remove_all(path, ec);
  if (ec) return fail(platform::pathError("remove", path, ec));
  return context.newBool(true);
}

Result<Value> fsMkdir(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(const fs::path path, pathArg(args, 0));
  // By default createDirectories makes the whole path; false uses createDirectory for the single
  // path. Both use mode 0755.
  const bool recursive = boolArg(args, 1, true);
  return done(context, recursive ? platform::createDirectories(path, 0755) : platform::createDirectory(path, 0755));
}

Result<Value> fsSymlink(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(const fs::path target, pathArg(args, 0));
  ASSIGN_OR_RETURN(const fs::path link, pathArg(args, 1));
  std::string type;
  if (args.has(2)) {
    ASSIGN_OR_RETURN(std::string given, stringArg(args, 2));
    // The type is compared in lowercase, so "Hard" works. When absent it stays empty and
    // createSymlink picks the default kind.
    type = common::text::toLower(given);
  }
  return done(context, createSymlink(target, link, type));
}

Result<Value> fsExists(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(const fs::path path, pathArg(args, 0));
  std::error_code ec;
  // status follows links, so a dangling link reports false, and so does any error while checking.
  const fs::file_status st = fs::status(path, ec);
  return context.newBool(!ec && fs::exists(st));
}

Result<Value> fsRead(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(const fs::path path, pathArg(args, 0));
  ASSIGN_OR_RETURN(std::string content, platform::ReadFile(path));
  return context.newString(content);
}

Result<Value> fsWrite(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(const fs::path path, pathArg(args, 0));
  // The data argument is required, but an empty string is still written.
  if (!args.has(1)) return fail("missing data argument", Kind::InvalidArgument);
  ASSIGN_OR_RETURN(std::string data, stringArg(args, 1));
  // Missing parent folders are created first, and the file is then written with mode 0644.
  if (path.has_parent_path()) TRY(platform::createDirectories(path.parent_path(), 0755));
  return done(context, platform::WriteFile(path, data, 0644));
}

Result<Value> fsChmod(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(const fs::path path, pathArg(args, 0));
  if (!args.has(1)) return fail("missing mode argument", Kind::InvalidArgument);
  ASSIGN_OR_RETURN(std::string text, stringArg(args, 1));
  // Surrounding space is ignored, so " 0644 " gives 0644.
  const unsigned mode = parseMode(common::text::trimSpace(text));
  // Zero is rejected, so "0" or "000" cannot clear all the bits.
  if (mode == 0) return fail("invalid mode value", Kind::InvalidArgument);
  std::error_code ec;
  // Masked to the permission, set-id and sticky bits, which replace the old ones.
  fs::permissions(path, static_cast<fs::perms>(mode & 07777), fs::perm_options::replace, ec);
  if (ec) return fail(platform::pathError("chmod", path, ec));
  return context.newBool(true);
}

Result<Value> fsChown(Context& context, const Args& /*args*/) { return context.newBool(true); }

Result<Value> fsReadDir(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(const fs::path path, pathArg(args, 0));
  // The second argument asks for a recursive listing; it is off by default.
  ASSIGN_OR_RETURN(std::vector<DirectoryEntry> entries, readDirectory(path, boolArg(args, 1, false)));
  engine::HostList list;
  list.reserve(entries.size());
  for (DirectoryEntry& e : entries) {
    list.emplace_back(engine::HostRecord()
                          .add("name", std::move(e.name))
                          .add("path", std::move(e.path))
                          .add("isDirectory", e.isDir)
                          .add("isFile", !e.isDir)
                          .add("size", e.size));
  }
  return context.toValue(engine::HostValue(std::move(list)));
}

Result<Value> fsExtract(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(const fs::path archive, pathArg(args, 0));
  ASSIGN_OR_RETURN(const fs::path destination, pathArg(args, 1));
  return done(context, extractArchive(archive, destination));
}

Result<Value> fsArchive(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(const fs::path source, pathArg(args, 0));
  ASSIGN_OR_RETURN(const fs::path archive, pathArg(args, 1));
  std::string format = "zip";
  if (args.has(2)) {
    ASSIGN_OR_RETURN(std::string given, stringArg(args, 2));
    // The format is trimmed and lowercased, so " TAR.GZ " selects a compressed tar; when absent it
    // stays zip.
    format = common::text::toLower(common::text::trimSpace(given));
  }
  if (format == "zip") return done(context, archiveZip(source, archive));
  if (format == "tar") return done(context, archiveTar(source, archive, false));
  if (format == "tgz" || format == "tar.gz") return done(context, archiveTar(source, archive, true));
  return fail(fmt::format("unsupported archive format: {} (supported: zip, tar, tar.gz, tgz)", format),
              Kind::InvalidArgument);
}

}  // namespace rix::sync::worker::module
