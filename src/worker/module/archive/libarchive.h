// Owners of the archive library's handles, and its failures as errors.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::sync::worker::module::archive {

struct ReadFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using Reader = std::unique_ptr<struct archive, ReadFree>;  // also the disk reader
using Writer = std::unique_ptr<struct archive, WriteFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// The library's last failure on `a` as "<op> <path>: <reason>": a system
// error keeps its kind, the library's own wording is lower-cased.
Error failure(std::string_view op, const std::filesystem::path& path, struct archive* a);

}  // namespace rix::sync::worker::module::archive
