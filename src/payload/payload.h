// Worker payloads: ".dll" files that hold no code but a COSE_Sign1 over a
// COSE_Encrypt0 over a CBOR byte string of JavaScript source. Nothing of a
// file reaches the engine unless the signer is trusted and allowed and the
// decryption authenticates.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"

namespace rix::sync::payload {

// The file name in `path` as the file system opens it. Under Windows rules
// both separators count, and the name loses a ":stream" suffix and its
// trailing dots and blanks, which that system ignores when it opens the
// file: "news.dll.", "news.dll " and "news.dll::$DATA" all open news.dll.
[[nodiscard]] std::string_view OpenedFileName(std::string_view path, bool windowsRules);

// Whether `path` names a payload: the name it opens ends in ".dll" in any
// letter case. Tested on the opened name, so that no spelling of a
// payload's name can have its bytes run as plain script.
[[nodiscard]] bool IsPayloadPath(std::string_view path, bool windowsRules);
[[nodiscard]] bool IsPayloadPath(std::string_view path);  // this system's rules

// The JavaScript source of the payload at `path`, verified against the
// allowed_signers setting and decrypted with the build-time payload key.
[[nodiscard]] Result<std::string> Parse(std::string_view path);

// Parse with the allowed_signers setting as stored (normalised here, the
// default organisations when it names none) and the payload key as base64
// text.
[[nodiscard]] Result<std::string> ParseWith(std::string_view path, const std::vector<std::string>& allowedSigners,
                                            std::string_view keyText);

// The verified layer-2 bytes (the COSE_Encrypt0) of the payload file.
[[nodiscard]] Result<std::vector<uint8_t>> verifyWorkerDLL(std::string_view path,
                                                           const std::vector<std::string>& allowedSigners);
// The layer-2 bytes of a signed payload whose signer is allowed.
[[nodiscard]] Result<std::vector<uint8_t>> verifySignedWorkerPayload(std::span<const uint8_t> bytes,
                                                                     const std::vector<std::string>& allowedSigners);
// The layer-3 bytes (the plaintext) of a COSE_Encrypt0 under the key.
[[nodiscard]] Result<std::vector<uint8_t>> DecryptCBOR(std::span<const uint8_t> bytes, std::string_view keyText);

}  // namespace rix::sync::payload
