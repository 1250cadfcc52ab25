#include "common/cose/validated_chains.h"

#include <openssl/evp.h>

#include <map>
#include <mutex>

namespace rix::common::cose {
namespace {

// Chains come only from signers the roots vouch for, so few ever show up;
// the bound only keeps a long-lived process from growing without end.
constexpr size_t kMaxChains = 64;

struct Memo {
  std::mutex mutex;
  uint64_t generation = 0;
  std::map<ChainDigest, ValidityWindow> chains;
};

Memo& memo() {
  static Memo instance;
  return instance;
}

}  // namespace

std::optional<ChainDigest> chainDigest(std::span<const ossl::X509Ptr> chain) {
  ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  for (const ossl::X509Ptr& cert : chain) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert.get(), &der);
    if (len <= 0) return std::nullopt;
    ossl::BytesPtr owner(der);
    // The length keeps the boundaries between certificates in the digest.
    const uint32_t size = static_cast<uint32_t>(len);
    if (EVP_DigestUpdate(ctx.get(), &size, sizeof size) != 1 || EVP_DigestUpdate(ctx.get(), der, size) != 1) {
      return std::nullopt;
    }
  }
  ChainDigest digest;
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &n) != 1 || n != digest.size()) return std::nullopt;
  return digest;
}

bool knownValid(uint64_t rootsGeneration, const ChainDigest& chain, std::chrono::sys_seconds at) {
  Memo& m = memo();
  std::lock_guard lock(m.mutex);
  if (m.generation != rootsGeneration) return false;
  auto it = m.chains.find(chain);
  return it != m.chains.end() && it->second.from <= at && at < it->second.until;
}

void rememberValid(uint64_t rootsGeneration, const ChainDigest& chain, ValidityWindow window) {
  Memo& m = memo();
  std::lock_guard lock(m.mutex);
  if (rootsGeneration < m.generation) return;  // roots read afresh meanwhile
  if (rootsGeneration > m.generation || m.chains.size() >= kMaxChains) {
    m.chains.clear();
    m.generation = rootsGeneration;
  }
  m.chains[chain] = window;
}

}  // namespace rix::common::cose
