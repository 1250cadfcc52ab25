// ZIP and tar archives for worker scripts: unpacking into a directory and
// packing one. Data is streamed; no entry is held whole in memory.
//
// Every entry name is placed under the destination by JoinPathUnderRoot, and
// every file is written beneath the destination without following a
// symbolic link out of it: a link already inside the destination is
// followed only while it stays inside, and one standing where a file goes is
// replaced. Entry permission bits are kept to the nine read, write and
// execute bits. Existing files are overwritten; nothing is undone after an
// error.
#pragma once

#include <filesystem>

#include "common/errors/errors.h"

namespace rix::sync::worker::module {

// Unpacks by the archive's extension, in any case: ".zip", ".tar", ".tgz" and
// ".tar.gz". A ".gz" without ".tar" before it is "unsupported gzip archive",
// anything else "unsupported archive format". The destination is created as
// entries are written.
[[nodiscard]] Status extractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination);

// In the order of the central directory. Link and other special entries
// become ordinary files holding their stored data.
[[nodiscard]] Status extractZip(const std::filesystem::path& archive, const std::filesystem::path& destination);
// Regular files and directories only: any other entry (a link, a device, a
// FIFO, a sparse file) stops with "unsupported tar entry %q type %c".
[[nodiscard]] Status extractTar(const std::filesystem::path& archive, const std::filesystem::path& destination);
[[nodiscard]] Status extractTarGz(const std::filesystem::path& archive, const std::filesystem::path& destination);

// Packs what is inside `source`, walked in name order, depth-first, links
// not followed: directories, regular files and symbolic links (as links);
// devices, FIFOs and sockets are left out, and so is the archive itself.
// ZIP entries are stored without compression, directory names end in "/".
// The archive is finished and closed after an error too, holding what was
// written before it.
[[nodiscard]] Status archiveZip(const std::filesystem::path& source, const std::filesystem::path& archive);
// A POSIX tar archive, through gzip at its default level when `compress`.
[[nodiscard]] Status archiveTar(const std::filesystem::path& source, const std::filesystem::path& archive,
                                bool compress);

}  // namespace rix::sync::worker::module
