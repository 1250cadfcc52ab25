// Owners of the archive library's handles, and its failures as errors.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::sync::worker::module::archive {

// libarchive is opened when a worker first packs or unpacks an archive, not
// at every start of the worker host (platform/shared_library.h); every call
// goes through this table. A missing libarchive ends the process with
// status 127, as it would have at start-up.
#define SYNC_LIBARCHIVE_FUNCTIONS(X) \
  X(archive_entry_copy_pathname) \
  X(archive_entry_copy_sourcepath) \
  X(archive_entry_copy_sourcepath_w) \
  X(archive_entry_filetype) \
  X(archive_entry_free) \
  X(archive_entry_hardlink) \
  X(archive_entry_new) \
  X(archive_entry_pathname) \
  X(archive_entry_pathname_utf8) \
  X(archive_entry_perm) \
  X(archive_entry_set_size) \
  X(archive_entry_size) \
  X(archive_entry_sparse_count) \
  X(archive_entry_symlink) \
  X(archive_errno) \
  X(archive_error_string) \
  X(archive_filter_code) \
  X(archive_read_data_block) \
  X(archive_read_disk_entry_from_file) \
  X(archive_read_disk_new) \
  X(archive_read_disk_set_behavior) \
  X(archive_read_disk_set_symlink_physical) \
  X(archive_read_free) \
  X(archive_read_new) \
  X(archive_read_next_header) \
  X(archive_read_open_filename) \
  X(archive_read_open_filename_w) \
  X(archive_read_support_filter_gzip) \
  X(archive_read_support_format_tar) \
  X(archive_read_support_format_zip) \
  X(archive_set_error) \
  X(archive_write_add_filter_gzip) \
  X(archive_write_close) \
  X(archive_write_data) \
  X(archive_write_finish_entry) \
  X(archive_write_free) \
  X(archive_write_header) \
  X(archive_write_new) \
  X(archive_write_open) \
  X(archive_write_set_bytes_in_last_block) \
  X(archive_write_set_bytes_per_block) \
  X(archive_write_set_format_option) \
  X(archive_write_set_format_pax_restricted) \
  X(archive_write_set_format_zip)

struct LibarchiveApi {
#define SYNC_LIBARCHIVE_MEMBER(name) decltype(&::name) name;
  SYNC_LIBARCHIVE_FUNCTIONS(SYNC_LIBARCHIVE_MEMBER)
#undef SYNC_LIBARCHIVE_MEMBER
};
const LibarchiveApi& Libarchive();

struct ReadFree {
  void operator()(struct archive* a) const { Libarchive().archive_read_free(a); }
};
struct WriteFree {
  void operator()(struct archive* a) const { Libarchive().archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { Libarchive().archive_entry_free(e); }
};
using Reader = std::unique_ptr<struct archive, ReadFree>;  // also the disk reader
using Writer = std::unique_ptr<struct archive, WriteFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// File names as the system keeps them: bytes here, UTF-16 on Windows.
int openFilename(struct archive* a, const std::filesystem::path& path, size_t blockSize);
void copySourcePath(archive_entry* entry, const std::filesystem::path& path);

// The library's last failure on `a` as "<op> <path>: <reason>": a system
// error keeps its kind, the library's own wording is lower-cased.
Error failure(std::string_view op, const std::filesystem::path& path, struct archive* a);

}  // namespace rix::sync::worker::module::archive
