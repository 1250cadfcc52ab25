/*
 * Turns the payload key text into an A256GCM COSE encryptor. decodeBase64 tries four alphabets
 * through decodeWith, which validates the text itself and only then hands a rebuilt standard
 * padded copy to OpenSSL. getSymmetricKey demands exactly 32 bytes, and getEncryptor wraps them in
 * a symmetric CoseKey. Several intermediate copies of the key are wiped with OPENSSL_cleanse.
 */
#include "payload/key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>

#include "common/cose/algorithms.h"
#include "common/text/text.h"

namespace rix::sync::payload {
namespace {

using common::errors::fail;
using common::errors::failf;

struct Alphabet {
  char c62;
  char c63;
  bool padded;
};
constexpr Alphabet kAlphabets[] = {{'+', '/', true}, {'+', '/', false}, {'-', '_', true}, {'-', '_', false}};

Error corrupt(size_t at) { return Error(fmt::format("illegal base64 data at input byte {}", at)); }

Result<std::vector<uint8_t>> decodeWith(std::string_view s, const Alphabet& a) {
  size_t pad = 0;
  if (a.padded) {
    // A padded text must be whole four-character groups; the error points at the start of the
    // incomplete last group, which is 8 for a 10-character text.
    if (s.size() % 4 != 0) return std::unexpected(corrupt(s.size() - s.size() % 4));
    while (pad < 2 && pad < s.size() && s[s.size() - 1 - pad] == '=') ++pad;
  }
  const std::string_view body = s.substr(0, s.size() - pad);
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == a.c62 || c == a.c63;
    if (!ok) return std::unexpected(corrupt(i));
  }
  // A single leftover character cannot encode a byte.
  if (body.size() % 4 == 1) return std::unexpected(corrupt(body.size() - 1));
  // OpenSSL decodes the standard padded form.
  std::string standard(body);
  std::replace(standard.begin(), standard.end(), a.c62, '+');
  std::replace(standard.begin(), standard.end(), a.c63, '/');
  const size_t fill = (4 - standard.size() % 4) % 4;
  standard.append(fill, '=');
  // EVP_DecodeBlock writes three bytes for every four characters, padding included, so the fill
  // bytes are cut off below: a 43-character body gets one '=', decodes to 33 bytes and keeps 32.
  std::vector<uint8_t> out(standard.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(standard.data()),
                          static_cast<int>(standard.size()));
  OPENSSL_cleanse(standard.data(), standard.size());
  if (n < 0) return std::unexpected(corrupt(0));
  out.resize(static_cast<size_t>(n) - fill);
  return out;
}

}  // namespace

Result<std::vector<uint8_t>> decodeBase64(std::string_view text) {
  // When every alphabet fails, the error returned is the one from the URL-safe unpadded attempt.
  Result<std::vector<uint8_t>> last = fail("empty base64 text");
  for (const Alphabet& a : kAlphabets) {
    last = decodeWith(text, a);
    if (last) return last;
  }
  return last;
}

Result<std::vector<uint8_t>> getSymmetricKey(std::string_view keyText) {
  std::string_view text = common::text::trimSpace(keyText);
  if (text.empty()) return fail("missing crypto key");
  auto key = decodeBase64(text);
  if (!key) return fail(common::errors::wrap("invalid crypto key", key.error()));
  if (key->size() != kKeyBytes) {
    size_t got = key->size();
    // A key of the wrong length is wiped before the error is returned.
    OPENSSL_cleanse(key->data(), key->size());
    return failf("invalid crypto key: expected 32 decoded bytes for A256GCM, got {}", got);
  }
  return key;
}

Result<common::cose::Aead> getEncryptor(std::string_view keyText) {
  namespace cose = common::cose;
  ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, getSymmetricKey(keyText));
  cose::CoseKey key;
  key.kty = cose::kKeyTypeSymmetric;
  key.kid.assign(kKeyID.begin(), kKeyID.end());
  key.alg = cose::kA256GCM;
  key.k = std::move(bytes);
  auto aead = cose::Aead::create(key);
  // key.k is wiped once create has returned, whatever it returned.
  OPENSSL_cleanse(key.k.data(), key.k.size());
  return aead;
}

}  // namespace rix::sync::payload
