// The check of an executable's record for a signed 84 MiB image, next to
// one SHA-256 pass over the same file read in 64 KiB blocks, in one
// process: the check's cost without process start-up.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "common/registry/registry.h"
#include "common/settings/snapshot.h"
#include "common/verifycache/records.h"
#include "platform/posix/key_storage.h"
#include "support/authenticode/pe_image.h"
#include "support/authenticode/tools.h"
#include "support/pki.h"
#include "support/registry_sandbox.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using namespace rix::common;
namespace fs = std::filesystem;

// One signed image shared by both benchmarks: its registry, environment and settings overrides
// last as long as the object, and error stays empty only if signing and writing the record both
// succeeded.
struct SignedNode {
  rix::testing::TempDir dir;
  rix::testing::RegistrySandbox registry;
  rix::testing::ScopedEnv env;
  std::unique_ptr<settings::ScopedSettings> settings;
  fs::path node;
  std::string error;

  SignedNode() {
    // Key storage goes into the temporary directory, the PKCS#11 variable is cleared, and trust is
    // limited to the test root, so the key and trust store come from the run's own directory.
    env.set(rix::platform::posix::kKeyStorageDirVariable, (dir.path() / "keys").string());
    env.unset(rix::platform::posix::kPkcs11UriVariable);
    rix::testing::isolateTrust(env, dir, rix::testing::pkiFile("root.pem"));
    // Revocation checking is turned off for as long as the settings object lives, which is the
    // whole run.
    settings::Settings s;
    s.AuthenticodeRevocation = "disabled";
    settings = std::make_unique<settings::ScopedSettings>(s);
    // 84u << 20 is 88,080,384 bytes of code in the unsigned input image.
    const fs::path in = dir.write("big.exe", rix::testing::makePeImage({.codeSize = 84u << 20}));
    // The data root passed to the check is dir/data, three levels above node.exe.
    node = dir.path() / "data" / "nodejs" / "v20.11.1" / "node.exe";
    fs::create_directories(node.parent_path());
    auto signedImage = rix::testing::signImageAs(in, node, "signer-ec256");
    fs::remove(in);
    // The record is written only when signing succeeded; otherwise the signing error is carried
    // into record.
    auto record = signedImage ? verifycache::SignNodeCache(node.string()) : signedImage;
    if (!record) error = record.error().message();
  }
};

SignedNode& signedNode() {
  static SignedNode node;
  return node;
}

void BM_CheckExecutableRecord(benchmark::State& state) {
  SignedNode& n = signedNode();
  if (!n.error.empty()) return state.SkipWithError(n.error.c_str());
  const std::string root = (n.dir.path() / "data").string();
  for (auto _ : state) {
    auto r = verifycache::verifyNodeCache(root, n.node.string(), {});
    if (!r) return state.SkipWithError(r.error().message().c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(n.node)));
}

void BM_Sha256OfTheFile(benchmark::State& state) {
  SignedNode& n = signedNode();
  if (!n.error.empty()) return state.SkipWithError(n.error.c_str());
  std::vector<char> block(64 << 10);
  unsigned char digest[EVP_MAX_MD_SIZE];
  for (auto _ : state) {
    // The file is opened anew on each pass and read in 64 KiB blocks until fread returns 0, so
    // opening and reading are timed along with hashing.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(n.node.c_str(), "rb"), std::fclose);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), f.get())) > 0;) {
      EVP_DigestUpdate(ctx, block.data(), got);
    }
    unsigned int length = 0;
    // SHA-256 leaves a 32-byte digest, with its size in length.
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(n.node)));
}

BENCHMARK(BM_CheckExecutableRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256OfTheFile)->Unit(benchmark::kMillisecond);

}  // namespace
