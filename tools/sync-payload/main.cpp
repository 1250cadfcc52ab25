// sync-payload: writes a worker payload for an asset server.
//
//   sync-payload (--key KEYB64 | --key-file FILE) --sign-key key.pem
//                --chain chain.pem [--alg ES256|...|PS512] [--iat SECONDS]
//                in.js out.dll
//
// The JavaScript source becomes a CBOR byte string, encrypted into a
// COSE_Encrypt0 under the payload key, signed into a COSE_Sign1 that carries
// the chain (leaf first) in x5chain. The key is never printed.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/cose/algorithms.h"
#include "common/cose/pem.h"
#include "common/cose/signer.h"
#include "payload/key.h"
#include "payload/seal.h"
#include "platform/arguments.h"
#include "platform/path_style.h"
#include "platform/read_file.h"

namespace {

using rix::Result;
using rix::Status;
using rix::common::errors::fail;
namespace cose = rix::common::cose;
namespace payload = rix::sync::payload;

// The key arrives either inline or from a file. main rejects both together and also rejects
// neither. An unset iat means the current time.
struct Options {
  std::string key;
  std::string keyFile;
  std::string signKey;
  std::string chain;
  std::string alg;
  std::optional<int64_t> iat;
  std::string in;
  std::string out;
};

// Writes path + ".tmp" and then renames it over path, so out never holds a partly written payload.
// close() comes before the stream check, so a failure while flushing counts as a failed write.
// When the rename fails, the temporary file is removed.
Status writeAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) return fail("write " + tmp.string() + ": failed");
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return fail("write " + path.string() + ": " + ec.message());
  }
  return {};
}

// An empty name takes the default for the key's type. AES-GCM entries in the algorithm table are
// refused because they cannot sign. checkKeyAlgorithm rejects a name that does not fit the signing
// key.
Result<int64_t> chooseAlgorithm(const std::string& name, EVP_PKEY* key) {
  if (name.empty()) return cose::defaultAlgorithm(key);
  const cose::AlgorithmInfo* info = cose::findAlgorithm(name);
  if (info == nullptr || info->scheme == cose::Scheme::AESGCM) return fail("unknown signature algorithm " + name);
  TRY(cose::checkKeyAlgorithm(key, info->id));
  return info->id;
}

// All inputs are read and checked before sealing, so a bad key, chain or algorithm fails before
// out is touched. The third argument of ASSIGN_OR_RETURN adds the file's name to the error. The
// returned byte count feeds main's "wrote" line.
Result<size_t> run(const Options& o) {
  std::string keyText = o.key;
  if (!o.keyFile.empty()) keyText = TRY(rix::platform::ReadFile(rix::platform::pathFromUtf8(o.keyFile)));
  ASSIGN_OR_RETURN(std::vector<uint8_t> key, payload::getSymmetricKey(keyText));
  ASSIGN_OR_RETURN(std::string keyPem, rix::platform::ReadFile(rix::platform::pathFromUtf8(o.signKey)));
  ASSIGN_OR_RETURN(rix::common::ossl::PkeyPtr signKey, cose::privateKeyFromPem(keyPem), o.signKey);
  ASSIGN_OR_RETURN(std::string chainPem, rix::platform::ReadFile(rix::platform::pathFromUtf8(o.chain)));
  ASSIGN_OR_RETURN(std::vector<std::vector<uint8_t>> chain, cose::certificatesFromPem(chainPem), o.chain);
  ASSIGN_OR_RETURN(int64_t alg, chooseAlgorithm(o.alg, signKey.get()));
  ASSIGN_OR_RETURN(std::string source, rix::platform::ReadFile(rix::platform::pathFromUtf8(o.in)));

  payload::SignOptions sign{.alg = alg};
  // The signing time keeps the payload verifiable after the leaf expires.
  int64_t iat = o.iat.value_or(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
  // --iat 0, or any value at or below zero, leaves issuedAt unset, so the payload carries no
  // signing time.
  if (iat > 0) sign.issuedAt = iat;
  ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, payload::Seal(source, key, signKey.get(), chain, sign), o.in);
  TRY(writeAtomically(rix::platform::pathFromUtf8(o.out), sealed));
  return sealed.size();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a signed and encrypted worker payload.", "sync-payload"};
  Options o;
  auto* key = app.add_option("--key", o.key, "payload key, 32 bytes in base64");
  auto* keyFile = app.add_option("--key-file", o.keyFile, "file holding the payload key in base64");
  // excludes makes the parser reject --key together with --key-file. The case where neither is
  // given is checked after parsing.
  key->excludes(keyFile);
  app.add_option("--sign-key", o.signKey, "PEM private key of the signing certificate")->required();
  app.add_option("--chain", o.chain, "PEM certificate chain, signing certificate first")->required();
  app.add_option("--alg", o.alg, "ES256, ES384, ES512, RS256, RS384, RS512, PS256, PS384 or PS512 "
                                 "(default: ES* by curve, PS256 for RSA)");
  app.add_option("--iat", o.iat, "issued-at time in seconds since the epoch (default: now; 0: none)");
  app.add_option("in", o.in, "JavaScript source")->required();
  app.add_option("out", o.out, "payload file to write")->required();
  // The parser takes the arguments after the program's name, last first.
  std::vector<std::string> pending = rix::platform::programArguments(argc, argv);
  if (!pending.empty()) pending.erase(pending.begin());
  std::reverse(pending.begin(), pending.end());
  try {
    app.parse(pending);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help or the error message and returns its status, which is 0 for a help
    // request.
    return app.exit(e);
  }
  if (key->count() + keyFile->count() == 0) {
    std::fprintf(stderr, "sync-payload: --key or --key-file is required\n");
    return 1;
  }
  auto written = run(o);
  if (!written) {
    std::fprintf(stderr, "sync-payload: %s\n", written.error().message().c_str());
    return 1;
  }
  std::printf("wrote %s (%zu bytes)\n", o.out.c_str(), *written);
  return 0;
}
