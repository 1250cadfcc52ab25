// Where the test PKI lives (made by tests/support/pki at build time).
#pragma once

#include <filesystem>
#include <string>

#include "platform/path_style.h"

namespace rix::testing {

inline std::filesystem::path pkiDir() { return std::filesystem::path(SYNC_BINARY_DIR) / "test-pki"; }
// e.g. pkiFile("signer-ec256.chain.pem"), pkiFile("root.pem")
inline std::filesystem::path pkiFile(const std::string& name) { return pkiDir() / platform::pathFromUtf8(name); }

}  // namespace rix::testing
