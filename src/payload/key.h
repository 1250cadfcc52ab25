// The payload key: a build-time base64 text of 32 bytes, turned into the
// A256GCM content-encryption key of every worker payload.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/cose/encrypt0.h"
#include "common/errors/errors.h"

namespace rix::sync::payload {

// The key's kid (never compared with anything in a message).
inline constexpr std::string_view kKeyID = "rix-sync-upgrade";
// External additional data of every payload's Enc_structure.
inline constexpr std::string_view kExternalAAD = "rix-sync-upgrade-payload-v1";
inline constexpr size_t kKeyBytes = 32;

// The 32 key bytes of `keyText`, which is trimmed and then decoded.
[[nodiscard]] Result<std::vector<uint8_t>> getSymmetricKey(std::string_view keyText);
// The A256GCM decryptor for the key `keyText` names.
[[nodiscard]] Result<common::cose::Aead> getEncryptor(std::string_view keyText);
// Decodes with the first alphabet that accepts the text: standard padded,
// standard unpadded, URL-safe padded, URL-safe unpadded.
[[nodiscard]] Result<std::vector<uint8_t>> decodeBase64(std::string_view text);

}  // namespace rix::sync::payload
