// Writing files so that nobody ever sees half of one: the data goes to a
// file without a name (or, where the file system cannot do that, under a
// hidden temporary name) in the target's directory, and commit() gives it
// the target's name in one step, replacing what was there. A file given up
// before commit(), by a failed write or by the process ending, leaves the
// target as it was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::platform {

class PendingFile {
 public:
  // Starts the file that is to become `target`, in the target's directory,
  // which must exist. A symbolic link at `target` is followed: the file it
  // names is the one replaced. Fails with "open <target>: <reason>".
  [[nodiscard]] static Result<PendingFile> create(const std::filesystem::path& target);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  // Gives the file up unless it was committed.
  ~PendingFile();

  // Appends `data`. Fails with "write <target>: <reason>" (a full disk, a
  // file size limit); the file is then given up.
  [[nodiscard]] Status write(std::string_view data);
  // Puts the file in place under the target's name. A file it replaces
  // passes its permission bits on; a new one gets those of any new file.
  [[nodiscard]] Status commit();

  const std::filesystem::path& target() const { return target_; }

 private:
  PendingFile(std::filesystem::path target, int handle, std::filesystem::path temporary)
      : target_(std::move(target)), temporary_(std::move(temporary)), handle_(handle) {}
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty while the file has no name
  int handle_ = -1;
  bool failed_ = false;
};

// Replaces `target` by a file holding `content`, through a PendingFile.
[[nodiscard]] Status ReplaceFile(const std::filesystem::path& target, std::string_view content);

}  // namespace rix::platform
