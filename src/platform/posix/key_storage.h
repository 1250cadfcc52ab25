// Where the key storage providers of this system keep their keys (controls
// that Windows has no counterpart for; the README documents them).
//
// The software provider keeps one file per key, the private key in PKCS #8,
// mode 0600 in a directory of mode 0700:
//   - RIX_KEY_STORAGE_DIR when it is set and not empty;
//   - otherwise %LOCALAPPDATA%/rix/keys, which is $XDG_DATA_HOME/rix/keys
//     (~/.local/share/rix/keys) unless LOCALAPPDATA is set.
//
// The platform provider is a PKCS #11 token named by the PKCS #11 URI in
// RIX_PKCS11_URI, for example
//   pkcs11:token=rix?module-path=/usr/lib/softhsm/libsofthsm2.so&pin-source=file:/home/me/.rix-pin
// module-path names the module, the path attributes pick the token (the
// first token that matches them), and pin-source (a file holding the user
// PIN) or pin-value log in. Without the variable, or without a module
// path, the platform provider is not available. Keys are generated inside
// the token, labelled with their container name; the private half is
// sensitive and not extractable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace rix::platform::posix {

inline constexpr const char* kKeyStorageDirVariable = "RIX_KEY_STORAGE_DIR";
inline constexpr const char* kPkcs11UriVariable = "RIX_PKCS11_URI";

// The software provider's directory; empty when no home is known.
std::filesystem::path softwareKeyDirectory();

// The file that holds the software key of a container name.
std::filesystem::path softwareKeyFile(const std::filesystem::path& directory, const std::string& containerName);

}  // namespace rix::platform::posix
