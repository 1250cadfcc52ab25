#include "common/text/text.h"
#include "common/verifycache/key.h"

namespace rix::common::verifycache {

std::filesystem::path Dir(std::string_view dataRoot) {
  return std::filesystem::path(std::string(text::trimSpace(dataRoot))) / ".verify";
}

std::filesystem::path PubKeyPath(std::string_view dataRoot) { return Dir(dataRoot) / "pubkey.cer"; }

std::filesystem::path PubKeyFingerprintPath(std::string_view dataRoot) { return Dir(dataRoot) / "pubkey.sha256"; }

std::filesystem::path KeyContainerPath(std::string_view dataRoot) { return Dir(dataRoot) / "key-container.txt"; }

}  // namespace rix::common::verifycache
