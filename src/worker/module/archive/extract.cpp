// Unpacking: entries placed by JoinPathUnderRoot and written through a
// confined directory, so that neither a name nor a link already on disk
// takes a write outside the destination.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "common/errors/format.h"
#include "common/text/text.h"
#include "platform/confined_directory.h"
#include "platform/read_file.h"
#include "platform/utf8_names.h"
#include "syncsafe/paths.h"
#include "worker/module/archive/archive.h"
#include "worker/module/archive/libarchive.h"

namespace rix::sync::worker::module {
namespace {

namespace fs = std::filesystem;
using archive::failure;
using archive::Reader;
using common::errors::fail;
using common::errors::Kind;

constexpr size_t kReadBlock = 64 * 1024;
// Permission bits only: an archive never makes set-user-ID, set-group-ID or
// sticky files.
constexpr unsigned kPermissionBits = 0777;

fs::path cleaned(const fs::path& root) {
  fs::path::string_type s = root.lexically_normal().native();
  while (s.size() > 1 && s.back() == fs::path::preferred_separator) s.pop_back();
  return s.empty() ? fs::path(".") : fs::path(s);
}

// Where one extraction writes. The directory is opened (made) with the
// first entry, so an archive that fails before any leaves nothing behind.
class Destination {
 public:
  explicit Destination(fs::path root) : root_(std::move(root)), base_(cleaned(root_)) {}

  // An entry's path relative to the destination, or why it has none.
  Result<fs::path> place(std::string_view name) const {
    ASSIGN_OR_RETURN(fs::path full, syncsafe::JoinPathUnderRoot(root_, name));
    fs::path relative = full.lexically_relative(base_);
    if (relative.empty()) return fail("invalid path " + common::errors::quote(name) + ": escapes destination root");
    return relative;
  }

  Status directory(const fs::path& relative, unsigned mode) {
    ASSIGN_OR_RETURN(platform::ConfinedDirectory * dir, open());
    return dir->createDirectories(relative, mode);
  }

  Result<platform::FileWriter> file(const fs::path& relative, unsigned mode) {
    ASSIGN_OR_RETURN(platform::ConfinedDirectory * dir, open());
    return dir->createFile(relative, mode);
  }

 private:
  Result<platform::ConfinedDirectory*> open() {
    if (!dir_) {
      ASSIGN_OR_RETURN(platform::ConfinedDirectory dir, platform::ConfinedDirectory::open(root_));
      dir_.emplace(std::move(dir));
    }
    return &*dir_;
  }

  fs::path root_;
  fs::path base_;
  std::optional<platform::ConfinedDirectory> dir_;
};

Result<Reader> openReader(const fs::path& path, void (*formats)(struct archive*)) {
  Reader a(archive::Libarchive().archive_read_new());
  if (!a) return fail("out of memory");
  formats(a.get());
  if (archive::openFilename(a.get(), path, kReadBlock) != ARCHIVE_OK) {
    return fail(failure("open", path, a.get()));
  }
  return a;
}

// The next entry's header, or nullptr at the end of the archive.
Result<archive_entry*> nextEntry(struct archive* a, const fs::path& path) {
  archive_entry* entry = nullptr;
  const int r = archive::Libarchive().archive_read_next_header(a, &entry);
  if (r == ARCHIVE_EOF) return nullptr;
  if (r < ARCHIVE_WARN) return fail(failure("read", path, a));
  return entry;
}

// A name that cannot be read as text fails with the reader's reason.
Result<std::string> entryName(struct archive* a, archive_entry* entry, const fs::path& path) {
  const char* name = archive::Libarchive().archive_entry_pathname_utf8(entry);
  if (name == nullptr) name = archive::Libarchive().archive_entry_pathname(entry);
  if (name == nullptr) return fail(failure("read", path, a));
  return std::string(name);
}

unsigned entryMode(archive_entry* entry) {
  return static_cast<unsigned>(archive::Libarchive().archive_entry_perm(entry)) & kPermissionBits;
}

// The entry's data into `out`, block by block; a gap between blocks is
// written as zeros.
Status copyData(struct archive* a, const fs::path& path, platform::FileWriter& out) {
  static constexpr std::array<char, 4096> kZeros{};
  la_int64_t at = 0;
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive::Libarchive().archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return fail(failure("read", path, a));
    while (at < offset) {
      const size_t n = static_cast<size_t>(std::min<la_int64_t>(offset - at, kZeros.size()));
      TRY(out.write(std::span<const char>(kZeros.data(), n)));
      at += static_cast<la_int64_t>(n);
    }
    TRY(out.write(std::span<const char>(static_cast<const char*>(block), size)));
    at = offset + static_cast<la_int64_t>(size);
  }
}

// The tar type character of what the reader made of a header.
char tarType(archive_entry* entry) {
  if (archive::Libarchive().archive_entry_hardlink(entry) != nullptr) return '1';
  switch (archive::Libarchive().archive_entry_filetype(entry)) {
    case AE_IFREG: return archive::Libarchive().archive_entry_sparse_count(entry) > 0 ? 'S' : '0';
    case AE_IFLNK: return '2';
    case AE_IFCHR: return '3';
    case AE_IFBLK: return '4';
    case AE_IFDIR: return '5';
    case AE_IFIFO: return '6';
    default: return '?';
  }
}

Status extractTarReader(struct archive* a, const fs::path& path, const fs::path& destination) {
  Destination dest(destination);
  for (;;) {
    ASSIGN_OR_RETURN(archive_entry * entry, nextEntry(a, path));
    if (entry == nullptr) return {};
    ASSIGN_OR_RETURN(const std::string name, entryName(a, entry, path));
    ASSIGN_OR_RETURN(fs::path relative, dest.place(name));
    switch (const char type = tarType(entry)) {
      case '0': {
        ASSIGN_OR_RETURN(platform::FileWriter out, dest.file(relative, entryMode(entry)));
        TRY(copyData(a, path, out));
        TRY(out.close());
        break;
      }
      case '5':
        TRY(dest.directory(relative, entryMode(entry)));
        break;
      default:
        return fail(fmt::format("unsupported tar entry {} type {}", common::errors::quote(name), type));
    }
  }
}

// Whether the file starts as gzip data does.
Result<bool> gzipMagic(const fs::path& path) {
  ASSIGN_OR_RETURN(platform::FileReader in, platform::FileReader::open(path));
  std::array<char, 2> head{};
  size_t got = 0;
  while (got < head.size()) {
    ASSIGN_OR_RETURN(size_t n, in.read(std::span<char>(head.data() + got, head.size() - got)));
    if (n == 0) break;
    got += n;
  }
  return got == head.size() && head[0] == '\x1f' && head[1] == '\x8b';
}

}  // namespace

Status extractZip(const fs::path& archive, const fs::path& destination) {
  const platform::ScopedUtf8Names names;
  // The central directory decides where the file can be searched; the
  // reader goes by local headers only where it cannot, as for an archive
  // that holds nothing.
  ASSIGN_OR_RETURN(Reader a, openReader(archive, [](struct archive* r) {
                     archive::Libarchive().archive_read_support_format_zip(r);
                   }));
  Destination dest(destination);
  for (;;) {
    ASSIGN_OR_RETURN(archive_entry * entry, nextEntry(a.get(), archive));
    if (entry == nullptr) return {};
    ASSIGN_OR_RETURN(const std::string name, entryName(a.get(), entry, archive));
    ASSIGN_OR_RETURN(fs::path relative, dest.place(name));
    if (archive::Libarchive().archive_entry_filetype(entry) == AE_IFDIR) {
      TRY(dest.directory(relative, entryMode(entry)));
      continue;
    }
    ASSIGN_OR_RETURN(platform::FileWriter out, dest.file(relative, entryMode(entry)));
    if (archive::Libarchive().archive_entry_filetype(entry) == AE_IFLNK) {
      // The reader takes a link's stored data as its target.
      const char* target = archive::Libarchive().archive_entry_symlink(entry);
      if (target != nullptr) TRY(out.write(std::span<const char>(target, std::char_traits<char>::length(target))));
    } else {
      TRY(copyData(a.get(), archive, out));
    }
    TRY(out.close());
  }
}

Status extractTar(const fs::path& archive, const fs::path& destination) {
  const platform::ScopedUtf8Names names;
  ASSIGN_OR_RETURN(Reader a, openReader(archive, [](struct archive* r) {
                     archive::Libarchive().archive_read_support_format_tar(r);
                   }));
  return extractTarReader(a.get(), archive, destination);
}

Status extractTarGz(const fs::path& archive, const fs::path& destination) {
  ASSIGN_OR_RETURN(bool gzip, gzipMagic(archive));
  if (!gzip) return fail(fmt::format("read {}: not in gzip format", archive.string()));
  const platform::ScopedUtf8Names names;
  ASSIGN_OR_RETURN(Reader a, openReader(archive, [](struct archive* r) {
                     archive::Libarchive().archive_read_support_filter_gzip(r);
                     archive::Libarchive().archive_read_support_format_tar(r);
                   }));
  if (archive::Libarchive().archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP) {
    return fail(fmt::format("read {}: not in gzip format", archive.string()));
  }
  return extractTarReader(a.get(), archive, destination);
}

Status extractArchive(const fs::path& archive, const fs::path& destination) {
  const std::string name = archive.filename().string();
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : common::text::toLower(name.substr(dot));
  if (extension == ".zip") return extractZip(archive, destination);
  if (extension == ".tar") return extractTar(archive, destination);
  if (extension == ".tgz") return extractTarGz(archive, destination);
  if (extension == ".gz") {
    if (common::text::toLower(archive.string()).ends_with(".tar.gz")) return extractTarGz(archive, destination);
    return fail("unsupported gzip archive", Kind::InvalidArgument);
  }
  return fail("unsupported archive format", Kind::InvalidArgument);
}

}  // namespace rix::sync::worker::module
