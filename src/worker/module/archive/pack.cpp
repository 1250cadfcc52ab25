// Packing: a sorted walk of the source that never follows a link, each
// item's header read by the library's disk reader, file data streamed.
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/read_file.h"
#include "platform/utf8_names.h"
#include "platform/write_file.h"
#include "worker/module/archive/archive.h"
#include "worker/module/archive/libarchive.h"

namespace rix::sync::worker::module {
namespace {

namespace fs = std::filesystem;
using archive::Entry;
using archive::failure;
using archive::Reader;
using archive::Writer;
using common::errors::fail;

// Bytes read from a source file per write to the archive.
constexpr size_t kFileBlock = 64 * 1024;

enum class Format { Zip, Tar, TarGz };

// The archive file under the library's writer; the first failure to write
// it is kept with the platform's wording.
struct Sink {
  platform::FileWriter file;
  std::optional<Error> error;
};

// The writer's output callback: it writes the whole buffer or returns -1. On failure it also sets
// EIO on the writer, so the library sees the write as failed.
la_ssize_t writeToSink(struct archive* a, void* data, const void* buffer, size_t size) {
  auto* sink = static_cast<Sink*>(data);
  Status written = sink->file.write(std::span<const char>(static_cast<const char*>(buffer), size));
  if (!written) {
    // Only the first error is kept, so a later failing write, such as one during close, cannot
    // hide the real cause.
    if (!sink->error) sink->error = written.error();
    archive::Libarchive().archive_set_error(a, EIO, "%s", written.error().message().c_str());
    return -1;
  }
  return static_cast<la_ssize_t>(size);
}

// Walks a source tree and writes one entry per kept item. It borrows the writer, disk reader and
// sink from pack(), which must outlive it, and reuses one read buffer across files.
class Packer {
 public:
  Packer(struct archive* out, struct archive* disk, Sink& sink, fs::path archivePath, Format format)
      : out_(out), disk_(disk), sink_(sink), archivePath_(std::move(archivePath)), format_(format) {}

  // The items below `dir`, whose name in the archive is `prefix` (empty for
  // the source). `real` is the same directory without links on the way.
  Status add(const fs::path& dir, const std::string& prefix, const fs::path& real, const fs::path& self) {
    std::error_code ec;
    std::vector<fs::path> names;
    // Names are collected first and sorted afterwards, so entry order is by name, not by the
    // directory's own order; an iteration error stops the walk as an "open" failure.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename());
    }
    if (ec) return fail(platform::pathError("open", dir, ec));
    std::sort(names.begin(), names.end());
    for (const fs::path& name : names) {
      // `self` is the canonical archive path, compared with the canonical directory joined with
      // the name, so packing dir into dir/out.zip leaves out.zip out even when `source` was
      // reached through a link.
      if (real / name == self) continue;  // the archive being written
      // Archive names always join with "/": prefix "a/b" and name "c" give "a/b/c".
      const std::string entryName = prefix.empty() ? name.string() : prefix + "/" + name.string();
      ASSIGN_OR_RETURN(bool isDir, addItem(dir / name, entryName));
      // Descends only when addItem reports a directory; a link to a directory is read as a link,
      // so it is not entered.
      if (isDir) TRY(add(dir / name, entryName, real / name, self));
    }
    return {};
  }

 private:
  // Prefers the platform's wording kept by writeToSink over the writer's own error, which after a
  // failed write is only the EIO set there.
  Error writeFailure() const { return sink_.error ? *sink_.error : failure("write", archivePath_, out_); }

  // One item's entry; whether it is a directory to descend into.
  Result<bool> addItem(const fs::path& path, const std::string& name) {
    Entry entry(archive::Libarchive().archive_entry_new());
    if (!entry) return fail("out of memory");
    // The source path tells the disk reader what to inspect; with no descriptor and no stat given,
    // it reads the item itself.
    archive::copySourcePath(entry.get(), path);
    // Warnings are accepted; only a worse result fails, reported as "lstat".
    if (archive::Libarchive().archive_read_disk_entry_from_file(disk_, entry.get(), -1, nullptr) < ARCHIVE_WARN) {
      return fail(failure("lstat", path, disk_));
    }
    const auto type = archive::Libarchive().archive_entry_filetype(entry.get());
    // Devices, FIFOs and sockets return false before any header, so nothing is written for them.
    if (type != AE_IFDIR && type != AE_IFREG && type != AE_IFLNK) return false;
    const bool isDir = type == AE_IFDIR;
    // ZIP directory names end in "/"; tar directory names don't.
    const std::string entryName = isDir && format_ == Format::Zip ? name + "/" : name;
    archive::Libarchive().archive_entry_copy_pathname(entry.get(), entryName.c_str());
    // Directories and links carry no data, so their size is set to zero before the header is
    // written.
    if (type != AE_IFREG) archive::Libarchive().archive_entry_set_size(entry.get(), 0);
    if (archive::Libarchive().archive_write_header(out_, entry.get()) < ARCHIVE_WARN) return fail(writeFailure());
    if (type == AE_IFREG) TRY(addData(path, archive::Libarchive().archive_entry_size(entry.get())));
    if (archive::Libarchive().archive_write_finish_entry(out_) < ARCHIVE_WARN) return fail(writeFailure());
    return isDir;
  }

  // At most the size the header announced: a file that grows meanwhile is
  // cut there.
  Status addData(const fs::path& path, la_int64_t size) {
    ASSIGN_OR_RETURN(platform::FileReader in, platform::FileReader::open(path));
    // Allocated on the first regular file only and left uninitialised, since only the bytes a read
    // fills are written.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kFileBlock);
    la_int64_t left = size;
    while (left > 0) {
      // Reads at most one block or what is left: a 150000-byte file goes out as 65536, 65536 and
      // 18928 bytes.
      const size_t want = static_cast<size_t>(std::min<la_int64_t>(left, kFileBlock));
      ASSIGN_OR_RETURN(size_t n, in.read(std::span<char>(buffer_.get(), want)));
      // A read of zero bytes ends the copy when the file turns out shorter than announced.
      if (n == 0) break;
      if (archive::Libarchive().archive_write_data(out_, buffer_.get(), n) < 0) return fail(writeFailure());
      left -= static_cast<la_int64_t>(n);
    }
    return {};
  }

  struct archive* out_;
  struct archive* disk_;
  Sink& sink_;
  fs::path archivePath_;
  Format format_;
  std::unique_ptr<char[]> buffer_;
};

// ZIP is written stored, without compression; tar is written as restricted pax, with a gzip filter
// added for TarGz.
Status configure(struct archive* a, Format format) {
  int r = ARCHIVE_OK;
  if (format == Format::Zip) {
    r = archive::Libarchive().archive_write_set_format_zip(a);
    if (r == ARCHIVE_OK) r = archive::Libarchive().archive_write_set_format_option(a, "zip", "compression", "store");
    // The stream goes out in 4096-byte writes.
    if (r == ARCHIVE_OK) r = archive::Libarchive().archive_write_set_bytes_per_block(a, 4096);
  } else {
    r = archive::Libarchive().archive_write_set_format_pax_restricted(a);
    if (r == ARCHIVE_OK && format == Format::TarGz) r = archive::Libarchive().archive_write_add_filter_gzip(a);
  }
  // A last block of 1 means the final block is not padded out to the block size.
  if (r == ARCHIVE_OK) r = archive::Libarchive().archive_write_set_bytes_in_last_block(a, 1);
  if (r != ARCHIVE_OK) return fail(failure("write", "", a));
  return {};
}

// Order matters: the archive file exists before the walk, so `self` can be resolved and skipped,
// and the writer is opened on the sink before any entry.
Status pack(const fs::path& source, const fs::path& archivePath, Format format) {
  const platform::ScopedUtf8Names names;
  ASSIGN_OR_RETURN(platform::FileWriter file, platform::FileWriter::create(archivePath, 0666));
  Sink sink{std::move(file), std::nullopt};
  Writer out(archive::Libarchive().archive_write_new());
  Reader disk(archive::Libarchive().archive_read_disk_new());
  if (!out || !disk) return fail("out of memory");
  TRY(configure(out.get(), format));
  // Physical mode reads links as links rather than their targets; the behaviour flags skip
  // extended attributes, ACLs, file flags and sparse maps.
  archive::Libarchive().archive_read_disk_set_symlink_physical(disk.get());
  archive::Libarchive().archive_read_disk_set_behavior(disk.get(), ARCHIVE_READDISK_NO_XATTR | ARCHIVE_READDISK_NO_ACL |
                                                 ARCHIVE_READDISK_NO_FFLAGS | ARCHIVE_READDISK_NO_SPARSE);
  if (archive::Libarchive().archive_write_open(out.get(), &sink, nullptr, writeToSink, nullptr) != ARCHIVE_OK) {
    return fail(sink.error ? *sink.error : failure("write", archivePath, out.get()));
  }

  std::error_code ec;
  const fs::path self = fs::weakly_canonical(archivePath, ec);
  const fs::path real = fs::canonical(source, ec);
  Packer packer(out.get(), disk.get(), sink, archivePath, format);
  // A source that cannot be resolved fails as "open" before any entry is written.
  Status result = ec ? fail(platform::pathError("open", source, ec)) : packer.add(source, "", real, self);

  // Finished whatever happened: a failed run leaves a readable archive of
  // what came before the failure.
  if (archive::Libarchive().archive_write_close(out.get()) != ARCHIVE_OK && result) {
    result = fail(sink.error ? *sink.error : failure("write", archivePath, out.get()));
  }
  // The file is closed last, after the writer has flushed into it; its error also counts only when
  // nothing failed before.
  Status closed = sink.file.close();
  if (!closed && result) result = closed;
  return result;
}

}  // namespace

Status archiveZip(const fs::path& source, const fs::path& archive) { return pack(source, archive, Format::Zip); }

// `compress` only chooses between plain tar and tar through gzip; both go through the same walk.
Status archiveTar(const fs::path& source, const fs::path& archive, bool compress) {
  return pack(source, archive, compress ? Format::TarGz : Format::Tar);
}

}  // namespace rix::sync::worker::module
