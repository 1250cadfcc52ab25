// Running the peers of the Authenticode tests: osslsigncode to sign and
// verify test images, and a loopback HTTP server that serves CRLs. Under
// Wine the peers are the build machine's own programs, which Wine starts as
// they are; they are given the files' Unix paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/errors/errors.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#ifndef _WIN32
#include "support/subprocess.h"
#endif

namespace rix::testing {

struct ProcessOutput {
  int status = -1;  // exit status; 128 + N when signal N ended it
  std::string output;  // standard output, then standard error
};

// Runs argv[0] (searched on PATH; under Wine, the build machine's program
// of that name) with the environment of the test and waits for it.
[[nodiscard]] Result<ProcessOutput> runProcess(const std::vector<std::string>& argv);

// How a peer names a file of the test: its Unix path under Wine.
std::string peerPath(const std::filesystem::path& p);

// Signs `in` into `out` with a leaf of a test PKI: `certs` holds the leaf
// and the certificates to embed (NAME.chain.pem), `key` its private key.
// `hash` is osslsigncode's name: sha1, sha256, sha384, sha512.
[[nodiscard]] Status signImage(const std::filesystem::path& in, const std::filesystem::path& out,
                               const std::filesystem::path& certs, const std::filesystem::path& key,
                               const std::string& hash = "sha256");

// Signs with the leaf NAME of the build's test PKI.
[[nodiscard]] Status signImageAs(const std::filesystem::path& in, const std::filesystem::path& out,
                                 const std::string& leaf, const std::string& hash = "sha256");

// Signs with the leaf NAME of the build's test PKI and has the signature
// timestamped by the authority at `tsaUrl`: osslsigncode's -ts (RFC 3161),
// or -t (the legacy form) when `legacy` is set.
[[nodiscard]] Status signImageTimestamped(const std::filesystem::path& in, const std::filesystem::path& out,
                                          const std::string& leaf, const std::string& tsaUrl, bool legacy);

// osslsigncode's verdict on a file with `root` as its only trust anchor.
[[nodiscard]] Result<bool> osslsigncodeAccepts(const std::filesystem::path& file, const std::filesystem::path& root);

#ifndef _WIN32
// A static file server on 127.0.0.1 and a free port, serving `dir`; stopped
// with the object.
class LoopbackFileServer {
 public:
  [[nodiscard]] static Result<std::unique_ptr<LoopbackFileServer>> start(const std::filesystem::path& dir);
  ~LoopbackFileServer();
  LoopbackFileServer(const LoopbackFileServer&) = delete;
  LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

  int port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Stops the server now (the port then refuses connections).
  void stop();

 private:
  LoopbackFileServer(Subprocess process, int port) : process_(std::move(process)), port_(port) {}
  Subprocess process_;
  int port_ = 0;
};

// The revocation hierarchy of make_test_pki.py --revocation, made for a CRL
// server on a free loopback port that serves its CRLs while the object lives.
class RevocationPki {
 public:
  [[nodiscard]] static Result<std::unique_ptr<RevocationPki>> create();
  // e.g. file("root.pem"), file("signer-revoked.chain.pem")
  std::filesystem::path file(const std::string& name) const { return dir_.path() / name; }
  LoopbackFileServer& server() { return *server_; }

 private:
  RevocationPki() = default;
  TempDir dir_;
  std::unique_ptr<LoopbackFileServer> server_;
};

// One hierarchy and server shared by every test of the process, made on the
// first call.
[[nodiscard]] Result<RevocationPki*> sharedRevocationPki();

// Signs with a leaf of a revocation hierarchy.
[[nodiscard]] Status signImageAs(const RevocationPki& pki, const std::filesystem::path& in,
                                 const std::filesystem::path& out, const std::string& leaf);

// Points the verifier of this process at `roots` as its only trust anchors
// (SSL_CERT_FILE, with an empty SSL_CERT_DIR) and at a CRL cache of its own,
// both below `dir`; loopback CRL fetches bypass any proxy.
void isolateTrust(ScopedEnv& env, const TempDir& dir, const std::filesystem::path& roots);

#endif

#ifdef _WIN32
// A program of the machine Wine runs on, started in the background with
// its output in a file; killed when the object goes. Under Wine only.
class MachineProcess {
 public:
  [[nodiscard]] static Result<std::unique_ptr<MachineProcess>> start(const std::vector<std::string>& argv);
  ~MachineProcess();
  MachineProcess(const MachineProcess&) = delete;
  MachineProcess& operator=(const MachineProcess&) = delete;

  // What it has written to its standard output and error so far.
  std::string output() const;

 private:
  MachineProcess() = default;
  TempDir dir_;
};

// Whether the system trusts the test root: under Wine it is first added to
// the machine's root store, which is the prefix's and goes with it; on
// Windows itself it must be there already, as a test must not change what
// a real machine trusts.
[[nodiscard]] bool trustTestRoot(const std::filesystem::path& rootPem);
#endif

// The DER encoding of a PEM certificate file.
std::vector<std::uint8_t> certificateDer(const std::filesystem::path& pem);

}  // namespace rix::testing
