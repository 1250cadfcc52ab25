// Points the registry of this process at a fresh, empty directory for as
// long as the object lives (RIX_REGISTRY_DIR), and restores the previous
// setting afterwards.
#pragma once

#include <filesystem>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rix::testing {

class RegistrySandbox {
 public:
  RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  const std::filesystem::path& directory() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace rix::testing
