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
