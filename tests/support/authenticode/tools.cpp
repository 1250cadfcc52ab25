#include "support/authenticode/tools.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>

#include "common/ossl/owners.h"
#include "support/pki.h"

extern char** environ;

namespace rix::testing {
namespace {

using common::errors::fail;

struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void closeEnd(int i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
};

// Starts argv with standard output (and standard error unless `quietErr`)
// on a pipe whose read end is returned in `readFd`.
Result<pid_t> spawn(const std::vector<std::string>& argv, Pipe& pipe, bool quietErr) {
  if (::pipe2(pipe.fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe.fds[1], 1);
  if (quietErr) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, pipe.fds[1], 2);
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  pipe.closeEnd(1);
  if (rc != 0) return fail(argv[0] + ": " + std::strerror(rc));
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Result<ProcessOutput> runProcess(const std::vector<std::string>& argv) {
  Pipe pipe;
  ASSIGN_OR_RETURN(pid_t pid, spawn(argv, pipe, false));
  ProcessOutput out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(pipe.fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.output.append(buf, static_cast<std::size_t>(n));
  }
  out.status = waitFor(pid);
  return out;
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
  Pipe pipe;
  // Port 0: the system picks a free port, which the server announces.
  ASSIGN_OR_RETURN(pid_t pid, spawn({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                     "--directory", dir.string()},
                                    pipe, true));
  std::unique_ptr<LoopbackFileServer> server(new LoopbackFileServer(pid, 0));
  std::string banner;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (banner.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("loopback server did not start");
    pollfd p{pipe.fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(pipe.fds[0], buf, sizeof buf);
    if (n <= 0) return fail("loopback server exited: " + banner);
    banner.append(buf, static_cast<std::size_t>(n));
  }
  std::smatch m;
  if (!std::regex_search(banner, m, std::regex(R"(port (\d+))"))) return fail("unexpected banner: " + banner);
  server->port_ = std::stoi(m[1]);
  return server;
}

void LoopbackFileServer::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  waitFor(pid_);
  pid_ = -1;
}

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
