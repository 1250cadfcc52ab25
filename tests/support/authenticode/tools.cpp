#include "support/authenticode/tools.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>

#include "common/ossl/owners.h"
#include "support/pki.h"

namespace rix::testing {
namespace {

using common::errors::fail;

}  // namespace

Result<ProcessOutput> runProcess(const std::vector<std::string>& argv) {
  ASSIGN_OR_RETURN(Subprocess process, Subprocess::start(argv, {.searchPath = true}));
  ProgramExit exit = process.finish();
  return ProcessOutput{exit.status, exit.out + exit.err};
}

namespace {

Status sign(const std::filesystem::path& in, const std::filesystem::path& out, const std::filesystem::path& certs,
            const std::filesystem::path& key, const std::string& hash, const std::vector<std::string>& more) {
  std::error_code ec;
  std::filesystem::remove(out, ec);  // osslsigncode refuses to overwrite
  std::vector<std::string> argv = {"osslsigncode", "sign", "-certs", certs.string(), "-key", key.string(), "-h", hash};
  argv.insert(argv.end(), more.begin(), more.end());
  argv.insert(argv.end(), {"-in", in.string(), "-out", out.string()});
  ASSIGN_OR_RETURN(ProcessOutput r, runProcess(argv));
  if (r.status != 0) return fail("osslsigncode sign failed: " + r.output);
  return {};
}

}  // namespace

Status signImage(const std::filesystem::path& in, const std::filesystem::path& out,
                 const std::filesystem::path& certs, const std::filesystem::path& key, const std::string& hash) {
  return sign(in, out, certs, key, hash, {});
}

Status signImageTimestamped(const std::filesystem::path& in, const std::filesystem::path& out,
                            const std::string& leaf, const std::string& tsaUrl, bool legacy) {
  return sign(in, out, pkiFile(leaf + ".chain.pem"), pkiFile(leaf + ".key.pem"), "sha256",
              {legacy ? "-t" : "-ts", tsaUrl});
}

Status signImageAs(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& leaf,
                   const std::string& hash) {
  return signImage(in, out, pkiFile(leaf + ".chain.pem"), pkiFile(leaf + ".key.pem"), hash);
}

Result<bool> osslsigncodeAccepts(const std::filesystem::path& file, const std::filesystem::path& root) {
  ASSIGN_OR_RETURN(ProcessOutput r,
                   runProcess({"osslsigncode", "verify", "-CAfile", root.string(), "-in", file.string()}));
  return r.status == 0;
}

Result<std::unique_ptr<LoopbackFileServer>> LoopbackFileServer::start(const std::filesystem::path& dir) {
  // Port 0: the system picks a free port, which the server announces.
  ASSIGN_OR_RETURN(Subprocess process, Subprocess::start({"python3", "-u", "-m", "http.server", "0", "--bind",
                                                          "127.0.0.1", "--directory", dir.string()},
                                                         {.searchPath = true, .discardErrors = true}));
  if (!process.waitForOutput("\n", std::chrono::seconds(20))) {
    return fail("loopback server did not start: " + process.output());
  }
  std::smatch m;
  const std::string banner = process.output();
  if (!std::regex_search(banner, m, std::regex(R"(port (\d+))"))) return fail("unexpected banner: " + banner);
  return std::unique_ptr<LoopbackFileServer>(new LoopbackFileServer(std::move(process), std::stoi(m[1])));
}

void LoopbackFileServer::stop() { process_.stop(); }

LoopbackFileServer::~LoopbackFileServer() { stop(); }

Result<std::unique_ptr<RevocationPki>> RevocationPki::create() {
  std::unique_ptr<RevocationPki> pki(new RevocationPki());
  const std::filesystem::path crls = pki->dir_.path() / "crl";
  std::filesystem::create_directories(crls);
  // The server comes first: its port goes into the distribution points.
  ASSIGN_OR_RETURN(pki->server_, LoopbackFileServer::start(crls));
  ASSIGN_OR_RETURN(ProcessOutput r,
                   runProcess({"python3", std::string(SYNC_SOURCE_DIR) + "/tests/support/pki/make_test_pki.py",
                               "--revocation", pki->server_->baseUrl(), pki->dir_.path().string()}));
  if (r.status != 0) return fail("make_test_pki.py --revocation failed: " + r.output);
  return pki;
}

Result<RevocationPki*> sharedRevocationPki() {
  static Result<std::unique_ptr<RevocationPki>> shared = RevocationPki::create();
  if (!shared) return std::unexpected(shared.error());
  return shared->get();
}

void isolateTrust(const TempDir& dir, const std::filesystem::path& roots) {
  std::filesystem::create_directories(dir.path() / "no-certs");
  ::setenv("SSL_CERT_FILE", roots.c_str(), 1);
  ::setenv("SSL_CERT_DIR", (dir.path() / "no-certs").c_str(), 1);
  ::setenv("RIX_CRL_CACHE_DIR", (dir.path() / "crl-cache").c_str(), 1);
  ::setenv("no_proxy", "127.0.0.1", 1);  // CRLs come from the loopback server itself
}

std::vector<std::uint8_t> certificateDer(const std::filesystem::path& pem) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(pem.c_str(), "r"), std::fclose);
  if (!f) return {};
  const common::ossl::X509Ptr x(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
  unsigned char* der = nullptr;
  const int n = x ? i2d_X509(x.get(), &der) : 0;
  const common::ossl::BytesPtr owner(der);
  return std::vector<std::uint8_t>(der, der + std::max(n, 0));
}

Status signImageAs(const RevocationPki& pki, const std::filesystem::path& in, const std::filesystem::path& out,
                   const std::string& leaf) {
  return signImage(in, out, pki.file(leaf + ".chain.pem"), pki.file(leaf + ".key.pem"));
}

}  // namespace rix::testing
