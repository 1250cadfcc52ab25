/*
 * Builds the fixed file paths of a data root's verify directory. The root is trimmed and converted
 * from UTF-8, then ".verify" and the file name are appended, so a root of " /data " gives
 * /data/.verify/pubkey.cer.
 */
#include "common/text/text.h"
#include "common/verifycache/key.h"
#include "platform/path_style.h"

namespace rix::common::verifycache {

std::filesystem::path Dir(std::string_view dataRoot) {
  return platform::pathFromUtf8(text::trimSpace(dataRoot)) / ".verify";
}

std::filesystem::path PubKeyPath(std::string_view dataRoot) { return Dir(dataRoot) / "pubkey.cer"; }

std::filesystem::path PubKeyFingerprintPath(std::string_view dataRoot) { return Dir(dataRoot) / "pubkey.sha256"; }

std::filesystem::path KeyContainerPath(std::string_view dataRoot) { return Dir(dataRoot) / "key-container.txt"; }

}  // namespace rix::common::verifycache
