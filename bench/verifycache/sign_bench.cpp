// Signing a record's canonical payload with the verify-cache key held by
// the platform provider (a SoftHSM2 token) and by the software provider:
// with the key already open, and opening it first as each signing does.
#include <benchmark/benchmark.h>

#include <memory>

#include "common/verifycache/key.h"
#include "common/verifycache/records.h"
#include "platform/posix/key_storage.h"
#include "support/scoped_env.h"
#include "support/softhsm_token.h"
#include "support/temp_dir.h"

namespace {

using namespace rix::common::verifycache;

struct Keys {
  rix::testing::TempDir dir;
  rix::testing::ScopedEnv env;
  std::unique_ptr<rix::testing::SoftHsmToken> token;

  explicit Keys(bool onToken) {
    env.set(rix::platform::posix::kKeyStorageDirVariable, (dir.path() / "keys").string());
    env.unset(rix::platform::posix::kPkcs11UriVariable);
    if (onToken) token = rix::testing::SoftHsmToken::create();
  }
};

const std::string& payload() {
  static const std::string text = canonicalPayload(
      {"/data/nodejs/v20.11.1/node.exe", 88080384, 133486382451234567ULL, std::string(40, 'A'), std::string(64, 'b'),
       2049, 1234567, 1700000000123456789ULL});
  return text;
}

void BM_SignPayload(benchmark::State& state) {
  Keys keys(state.range(0) == 1);
  auto provisioned = provisionKey("Bench.Key");
  if (!provisioned) {
    state.SkipWithError(provisioned.error().message().c_str());
    return;
  }
  state.SetLabel(provisioned->provider);
  for (auto _ : state) {
    auto sig = signPayload(provisioned->key, asBytes(payload()));
    benchmark::DoNotOptimize(sig);
  }
}

void BM_OpenKeyAndSignPayload(benchmark::State& state) {
  Keys keys(state.range(0) == 1);
  if (auto provisioned = provisionKey("Bench.Key"); !provisioned) {
    state.SkipWithError(provisioned.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto key = openPersistedKey("Bench.Key");
    auto sig = signPayload(*key, asBytes(payload()));
    benchmark::DoNotOptimize(sig);
  }
}

// 1: the token, 0: the software provider.
BENCHMARK(BM_SignPayload)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenKeyAndSignPayload)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
