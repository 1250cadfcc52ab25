/*
 * Resolves every libarchive function the module uses into one table, either from a shared library
 * loaded at run time or from symbols linked into the program. It also opens and names files
 * through the narrow or wide library call that matches the platform's path type, and turns the
 * library's last error into an Error.
 */
#include "worker/module/archive/libarchive.h"

#include <fmt/format.h>

#include <cctype>
#include <string>
#include <system_error>

#include "platform/os_error.h"
#include "platform/shared_library.h"

namespace rix::sync::worker::module::archive {

const LibarchiveApi& Libarchive() {
  // A function-local static, so the table is filled on the first call only, and concurrent first
  // calls wait for that single fill.
  static const LibarchiveApi api = [] {
    LibarchiveApi table{};
#ifdef SYNC_ARCHIVE_FILE
    const auto library = platform::SharedLibrary::Require(SYNC_ARCHIVE_FILE);
#define SYNC_LIBARCHIVE_RESOLVE(name) table.name = library.require<decltype(table.name)>(#name);
#else  // linked into the program
#define SYNC_LIBARCHIVE_RESOLVE(name) table.name = &::name;
#endif
    SYNC_LIBARCHIVE_FUNCTIONS(SYNC_LIBARCHIVE_RESOLVE)
#undef SYNC_LIBARCHIVE_RESOLVE
    return table;
  }();
  return api;
}

namespace {

// Overloads picked by path::value_type: char paths use the byte variants, wchar_t paths the _w
// ones; the overload a platform doesn't pick is unused there.
[[maybe_unused]] int openNamed(struct archive* a, const char* name, size_t blockSize) {
  return Libarchive().archive_read_open_filename(a, name, blockSize);
}
[[maybe_unused]] int openNamed(struct archive* a, const wchar_t* name, size_t blockSize) {
  return Libarchive().archive_read_open_filename_w(a, name, blockSize);
}
[[maybe_unused]] void copyNamed(archive_entry* entry, const char* name) { Libarchive().archive_entry_copy_sourcepath(entry, name); }
[[maybe_unused]] void copyNamed(archive_entry* entry, const wchar_t* name) { Libarchive().archive_entry_copy_sourcepath_w(entry, name); }

}  // namespace

int openFilename(struct archive* a, const std::filesystem::path& path, size_t blockSize) {
  return openNamed(a, path.c_str(), blockSize);
}

void copySourcePath(archive_entry* entry, const std::filesystem::path& path) { copyNamed(entry, path.c_str()); }

Error failure(std::string_view op, const std::filesystem::path& path, struct archive* a) {
  const int number = Libarchive().archive_errno(a);
  const std::error_code ec(number, std::generic_category());
  // The library's own failures carry these numbers; others are the system's.
  const bool own = number <= 0 || ec == std::errc::illegal_byte_sequence || ec == std::errc::invalid_argument;
  const char* text = Libarchive().archive_error_string(a);
  if (!own) return platform::pathError(op, path, ec);
  std::string reason = text != nullptr ? text : ec.message();
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Error(fmt::format("{} {}: {}", op, path.string(), reason));
}

}  // namespace rix::sync::worker::module::archive
