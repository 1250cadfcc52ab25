// Parse of a 1 MiB worker payload signed with RS256 and with ES256, and its
// two expensive steps alone: the signature and chain check, and decryption.
// The yardstick is the least any reader must do: one SHA-256 pass and one
// AES-256-GCM decryption over the same megabyte, straight through OpenSSL.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <vector>
#include <string>

#include "common/cose/algorithms.h"
#include "common/cose/verify_sign1.h"
#include "payload/payload.h"
#include "payload/seal.h"
#include "support/signing/signing.h"
#include "support/temp_dir.h"

namespace {

namespace cose = rix::common::cose;
namespace payload = rix::sync::payload;

// Holds one sealed payload and the file it was written to; the temporary directory and the test
// key live as long as the fixture.
struct Fixture {
  rix::testing::TempDir dir;
  rix::testing::TestKey key = rix::testing::makePayloadKey();
  std::string path;
  payload::Bytes sealed;

  // Builds a random-looking megabyte, seals it with the named signer and the given COSE algorithm,
  // and writes the sealed bytes to bench.dll.
  Fixture(const std::string& stem, int64_t alg) {
    rix::testing::trustTestRoot();
    // 1 << 20 is 1,048,576 bytes; the fixed seed 7 gives the same lowercase letters on every run,
    // so both fixtures seal identical text.
    std::string source(1 << 20, ' ');
    std::mt19937 rng(7);
    for (char& c : source) c = static_cast<char>('a' + rng() % 26);
    auto signer = rix::testing::loadSigner(stem);
    // The current time is the issue time; the sealed bytes are also kept in memory so the verify
    // and decrypt steps can be timed without reading the file.
    sealed = *payload::Seal(source, key.bytes, signer.key.get(), signer.chain, {.alg = alg, .issuedAt = std::time(nullptr)});
    path = dir.write("bench.dll", std::string(sealed.begin(), sealed.end())).string();
  }
};

// Both statics are built on the first call and shared by every benchmark after it; any algorithm
// other than kRS256 gets the ES256 fixture.
const Fixture& fixture(int64_t alg) {
  static const Fixture rs("signer-rsa2048", cose::kRS256);
  static const Fixture es("signer-ec256", cose::kES256);
  return alg == cose::kRS256 ? rs : es;
}

void BM_Parse(benchmark::State& state) {
  const Fixture& f = fixture(state.range(0));
  for (auto _ : state) {
    // The whole read from the file path, with an empty second argument and the key in base64.
    auto source = payload::ParseWith(f.path, {}, f.key.base64);
    if (!source) state.SkipWithError(source.error().message().c_str());
    benchmark::DoNotOptimize(source);
  }
  // Throughput counts the sealed size per iteration, not the 1 MiB of plain text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.sealed.size()));
}

void BM_VerifySign1(benchmark::State& state) {
  const Fixture& f = fixture(state.range(0));
  const std::vector<std::string> allowed = {"Brindle Software Inc."};
  for (auto _ : state) {
    auto layer2 = cose::VerifySign1(f.sealed, allowed);
    if (!layer2) state.SkipWithError(layer2.error().message().c_str());
    benchmark::DoNotOptimize(layer2);
  }
}

void BM_DecryptCBOR(benchmark::State& state) {
  const Fixture& f = fixture(state.range(0));
  // Verification runs once here, outside the timing, so the loop measures decryption alone.
  auto layer2 = *cose::VerifySign1(f.sealed, {"Brindle Software Inc."});
  for (auto _ : state) {
    auto plaintext = payload::DecryptCBOR(layer2, f.key.base64);
    if (!plaintext) state.SkipWithError(plaintext.error().message().c_str());
    benchmark::DoNotOptimize(plaintext);
  }
}

void BM_HashAndDecryptYardstick(benchmark::State& state) {
  // The bytes are constant and never real ciphertext: no final call checks the GCM tag, so any
  // megabyte decrypts.
  std::vector<uint8_t> data(1 << 20, 0x5a);
  std::vector<uint8_t> out(data.size());
  const std::vector<uint8_t> key(32, 0x42);
  const std::vector<uint8_t> iv(12, 0x07);
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_CIPHER* gcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    EVP_Digest(data.data(), data.size(), digest, &digestLen, sha256, nullptr);
    int len = 0;
    // Re-initialising with the same key and IV on each pass restarts the GCM state, so every
    // iteration does identical work.
    EVP_DecryptInit_ex(ctx, gcm, nullptr, key.data(), iv.data());
    EVP_DecryptUpdate(ctx, out.data(), &len, data.data(), static_cast<int>(data.size()));
    benchmark::DoNotOptimize(digest);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(gcm);
  EVP_MD_free(sha256);
}

}  // namespace

BENCHMARK(BM_Parse)->Arg(cose::kRS256)->Arg(cose::kES256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifySign1)->Arg(cose::kRS256)->Arg(cose::kES256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptCBOR)->Arg(cose::kRS256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashAndDecryptYardstick)->Unit(benchmark::kMillisecond);
