// A throwaway SoftHSM2 token for the platform key storage provider: its own
// token directory, a fresh token with a user PIN, and RIX_PKCS11_URI
// pointing at it while the object lives.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rix::testing {

class SoftHsmToken {
 public:
  // Nullptr (with a test failure) when SoftHSM2 is missing or the token
  // cannot be made.
  static std::unique_ptr<SoftHsmToken> create(const std::string& label = "rix-test");

  const std::string& uri() const { return uri_; }
  const std::filesystem::path& tokenDirectory() const { return tokens_; }

 private:
  SoftHsmToken() = default;
  TempDir dir_;
  std::filesystem::path tokens_;
  std::string uri_;
  ScopedEnv env_;
};

// The SoftHSM2 module, as Debian installs it.
inline constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";

}  // namespace rix::testing
