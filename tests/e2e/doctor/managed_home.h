// A managed installation of its own for each test: a registry directory,
// an install root below a data root with its sync directory, and the
// environment that points the built tool at them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix::testing {

inline const std::string kBin = SYNC_BINARY_DIR "/bin/";

class ManagedHome {
 public:
  ManagedHome();

  const std::filesystem::path& dataRoot() const { return data_; }
  std::filesystem::path syncRoot() const { return data_ / ".sync"; }
  std::filesystem::path checksDir() const { return syncRoot() / "checks"; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // A user setting, as a REG_SZ value.
  void setSetting(std::string_view name, std::string_view value) const;
  // Seals `script` with the build's key into `path`, signed by `signer`
  // ("signer-ec256"; "signer-other-org" is not an allowed signer).
  void seal(const std::filesystem::path& path, std::string_view script, std::string_view signer = "signer-ec256") const;
  std::vector<std::string> env() const;
  // The tool run with `args`, as `program` (the built tool by default).
  ProgramExit sync(std::vector<std::string> args, std::string_view input = {}, std::string program = {}) const;

 private:
  TempDir dir_;
  std::filesystem::path data_;
};

// Whether the build has a payload key; without one no check worker runs.
bool haveBuildKey();

}  // namespace rix::testing
