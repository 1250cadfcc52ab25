// What identifies a file on disk beyond its content: enough to notice that
// a file was changed, replaced or touched since it was last looked at.
//
// On Windows: GetFileAttributesEx for size and last-write time,
// GetFileInformationByHandle for the volume serial number and
// FSCTL_READ_FILE_USN_DATA for the file reference number and update
// sequence number. Here: stat, with the device as the volume serial, the
// inode as the file ID and the status-change time in nanoseconds as the
// change number (it moves on every write, rename, link or attribute change,
// as an update sequence number does).
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/errors/errors.h"

namespace rix::platform {

struct FileTimes {
  std::uint64_t size = 0;
  // 100-nanosecond units since 1601-01-01 UTC (a FILETIME as one number).
  std::uint64_t lastWriteTime = 0;
};

struct FileIdentity {
  std::uint32_t volumeSerial = 0;
  std::uint64_t fileId = 0;
  std::uint64_t changeNumber = 0;

  bool operator==(const FileIdentity&) const = default;
};

// Size and last-write time of a file; a missing file fails as not found.
[[nodiscard]] Result<FileTimes> fileTimes(const std::filesystem::path& path);

// The identity of an existing file, opened for its attributes only. A file
// system that keeps no change number for the file fails with "unsupported
// USN record".
[[nodiscard]] Result<FileIdentity> fileIdentity(const std::filesystem::path& path);

}  // namespace rix::platform
