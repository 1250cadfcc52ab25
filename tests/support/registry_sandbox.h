// Points the registry of this process at a fresh, empty place for as long
// as the object lives, and puts the previous one back afterwards: on Linux
// a directory for the stand-in's hives (RIX_REGISTRY_DIR); on Windows a
// scratch key under the user's hive that stands in for both hives
// (RegOverridePredefKey), removed afterwards.
#pragma once

#include <filesystem>

#ifndef _WIN32
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#endif

namespace rix::testing {

class RegistrySandbox {
 public:
  RegistrySandbox();
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

#ifndef _WIN32
  const std::filesystem::path& directory() const { return dir_.path(); }
#endif

 private:
#ifdef _WIN32
  std::wstring scratch_;  // beneath HKEY_CURRENT_USER
#else
  TempDir dir_;
  ScopedEnv env_;
#endif
};

}  // namespace rix::testing
