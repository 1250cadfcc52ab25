#include "common/cose/fetched.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <string>

namespace rix::common::cose {
namespace {

// Fetched objects are kept for the life of the process and never freed:
// OpenSSL's own clean-up at exit may run before any destructor of ours.
template <typename T, T* (*Fetch)(OSSL_LIB_CTX*, const char*, const char*)>
const T* fetchOnce(std::string_view name) {
  static std::mutex mutex;
  static auto* const fetched = new std::map<std::string, T*, std::less<>>;
  std::lock_guard lock(mutex);
  if (auto it = fetched->find(name); it != fetched->end()) return it->second;
  T* algorithm = Fetch(nullptr, std::string(name).c_str(), nullptr);
  if (algorithm != nullptr) fetched->emplace(name, algorithm);
  return algorithm;
}

}  // namespace

const EVP_MD* fetchedDigest(std::string_view name) { return fetchOnce<EVP_MD, EVP_MD_fetch>(name); }

const EVP_CIPHER* fetchedGcm(size_t keyBytes) {
  return fetchOnce<EVP_CIPHER, EVP_CIPHER_fetch>(fmt::format("AES-{}-GCM", keyBytes * 8));
}

}  // namespace rix::common::cose
