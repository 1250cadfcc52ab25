/*
 * Helpers for tests that sign and check images with osslsigncode and need the test PKI. runProcess
 * runs a program either as a host program through Wine's spawn hook, when it is present, or as a
 * normal process; peerPath turns a path into what that program can open, and every path handed to
 * osslsigncode or the host shell goes through it. On POSIX a loopback HTTP file server serves the
 * CRLs of a revocation PKI, which must be started before the PKI is generated because its URL is
 * written into the certificates. certificateDer and trustTestRoot bring the test root into OpenSSL
 * or the Windows root store.
 */
#include "support/authenticode/tools.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>

#include "common/ossl/owners.h"
#include "support/pki.h"

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>

#include "platform/path_style.h"
#include "platform/process_runner.h"
#endif

namespace rix::testing {
namespace {

using common::errors::fail;

}  // namespace

#ifdef _WIN32

namespace {

using WineUnixFileName = char* (*)(const wchar_t*);
using WineUnixSpawn = long (*)(char* const* argv, int wait);

// Wine's conversion of a Windows path into the Unix path it stands for
// (kernel32), and its start of a program of the machine it runs on, waiting
// for its end (ntdll); both null on Windows itself.
WineUnixFileName wineUnixFileName() {
  // Looked up once per process; GetProcAddress gives null when kernel32 has no such export, which
  // is how Windows itself is told apart from Wine.
  static const auto convert = reinterpret_cast<WineUnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return convert;
}
WineUnixSpawn wineUnixSpawn() {
  static const auto spawn = reinterpret_cast<WineUnixSpawn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
  return spawn;
}

// A file that cannot be opened reads as the empty string, which callers take as "not written".
std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program of the machine is no Windows process under Wine (there is no
// handle to wait on or put in a job), so a shell runs it and leaves its
// output and exit status in files.
Result<ProcessOutput> runMachineProgram(WineUnixSpawn spawn, const std::vector<std::string>& argv) {
  TempDir scratch;
  const std::filesystem::path output = scratch.path() / "output";
  // "sh" is $0 and the host path of the output file is $1; the script shifts it away, runs the
  // remaining arguments with stdout and stderr sent to that file, then writes the exit status to
  // the same name plus ".status".
  std::vector<std::string> line = {"/bin/sh", "-c", "out=$1; shift; \"$@\" >\"$out\" 2>&1; echo $? >\"$out.status\"",
                                   "sh", peerPath(output)};
  line.insert(line.end(), argv.begin(), argv.end());
  std::vector<char*> pointers;
  // The pointers point into the strings of line, so line must outlive the spawn call; the null
  // ends the list as argv expects.
  for (std::string& arg : line) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  spawn(pointers.data(), 1);
  const std::string status = readText(scratch.path() / "output.status");
  // No status file means the shell never got as far as running the program.
  if (status.empty()) return fail("could not run " + argv.at(0) + " on the machine under Wine");
  // stoi stops at the trailing newline echo writes, so "0\n" gives 0.
  return ProcessOutput{std::stoi(status), readText(output)};
}

}  // namespace

Result<ProcessOutput> runProcess(const std::vector<std::string>& argv) {
  if (WineUnixSpawn spawn = wineUnixSpawn()) return runMachineProgram(spawn, argv);
  wchar_t found[MAX_PATH];
  const std::wstring name = platform::pathFromUtf8(argv.at(0)).wstring();
  // SearchPathW returns the length it found or, when MAX_PATH is too small, the size it needs, so
  // only 0 < n < MAX_PATH is taken as a usable match.
  const DWORD n = SearchPathW(nullptr, name.c_str(), L".exe", MAX_PATH, found, nullptr);
  platform::ProcessRequest request;
  // Without a match the name is passed on as given, for the runner to look up.
  request.program = n > 0 && n < MAX_PATH ? std::filesystem::path(found) : platform::pathFromUtf8(argv.at(0));
  request.arguments.assign(argv.begin() + 1, argv.end());
  request.timeLimit = std::chrono::minutes(2);
  ASSIGN_OR_RETURN(platform::ProcessResult r, platform::ProcessRunner::run(request));
  // Standard output comes first, then standard error, not interleaved as written.
  return ProcessOutput{r.exitCode, r.output + r.error};
}

std::string peerPath(const std::filesystem::path& p) {
  const WineUnixFileName convert = wineUnixFileName();
  if (convert == nullptr) return p.string();
  // Converted from the absolute path so the host gets a full path; any failure falls back to the
  // path as given.
  char* unix = convert(std::filesystem::absolute(p).c_str());
  if (unix == nullptr) return p.string();
  std::string out(unix);
  // The returned string is copied before its buffer is released with HeapFree.
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

#else

Result<ProcessOutput> runProcess(const std::vector<std::string>& argv) {
  ASSIGN_OR_RETURN(Subprocess process, Subprocess::start(argv, {.searchPath = true}));
  ProgramExit exit = process.finish();
  return ProcessOutput{exit.status, exit.out + exit.err};
}

std::string peerPath(const std::filesystem::path& p) { return p.string(); }

#endif

namespace {

Status sign(const std::filesystem::path& in, const std::filesystem::path& out, const std::filesystem::path& certs,
            const std::filesystem::path& key, const std::string& hash, const std::vector<std::string>& more) {
  std::error_code ec;
  // The error_code form ignores a missing output file.
  std::filesystem::remove(out, ec);  // osslsigncode refuses to overwrite
  std::vector<std::string> argv = {"osslsigncode", "sign", "-certs", peerPath(certs), "-key", peerPath(key), "-h", hash};
  argv.insert(argv.end(), more.begin(), more.end());
  // Input and output go last, after the certificate, key, hash and any extra options.
  argv.insert(argv.end(), {"-in", peerPath(in), "-out", peerPath(out)});
  ASSIGN_OR_RETURN(ProcessOutput r, runProcess(argv));
  // The combined output of osslsigncode is put into the error for the test to show.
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
  // Signs with the leaf's chain and key from the test PKI, always with SHA-256; legacy picks "-t"
  // instead of "-ts", both followed by the timestamp server URL.
  return sign(in, out, pkiFile(leaf + ".chain.pem"), pkiFile(leaf + ".key.pem"), "sha256",
              {legacy ? "-t" : "-ts", tsaUrl});
}

Status signImageAs(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& leaf,
                   const std::string& hash) {
  return signImage(in, out, pkiFile(leaf + ".chain.pem"), pkiFile(leaf + ".key.pem"), hash);
}

Result<bool> osslsigncodeAccepts(const std::filesystem::path& file, const std::filesystem::path& root) {
  // Only a failure to run the program is an error; a refused signature is a false result.
  ASSIGN_OR_RETURN(ProcessOutput r,
                   runProcess({"osslsigncode", "verify", "-CAfile", peerPath(root), "-in", peerPath(file)}));
  return r.status == 0;
}

#ifndef _WIN32

Result<std::unique_ptr<LoopbackFileServer>> LoopbackFileServer::start(const std::filesystem::path& dir) {
  // Port 0: the system picks a free port, which the server announces.
  ASSIGN_OR_RETURN(Subprocess process, Subprocess::start({"python3", "-u", "-m", "http.server", "0", "--bind",
                                                          "127.0.0.1", "--directory", dir.string()},
                                                         {.searchPath = true, .discardErrors = true}));
  // -u keeps the output unbuffered, so the banner line arrives as soon as the server listens; 20
  // seconds without a newline is taken as failure.
  if (!process.waitForOutput("\n", std::chrono::seconds(20))) {
    return fail("loopback server did not start: " + process.output());
  }
  std::smatch m;
  const std::string banner = process.output();
  // The port the system chose is read from the banner, for example 8000 from "port 8000".
  if (!std::regex_search(banner, m, std::regex(R"(port (\d+))"))) return fail("unexpected banner: " + banner);
  return std::unique_ptr<LoopbackFileServer>(new LoopbackFileServer(std::move(process), std::stoi(m[1])));
}

void LoopbackFileServer::stop() { process_.stop(); }

// Stopping on destruction means no server outlives its owner.
LoopbackFileServer::~LoopbackFileServer() { stop(); }

Result<std::unique_ptr<RevocationPki>> RevocationPki::create() {
  std::unique_ptr<RevocationPki> pki(new RevocationPki());
  const std::filesystem::path crls = pki->dir_.path() / "crl";
  std::filesystem::create_directories(crls);
  // The server comes first: its port goes into the distribution points.
  ASSIGN_OR_RETURN(pki->server_, LoopbackFileServer::start(crls));
  // The script writes the PKI into the object's own directory, with the CRLs in the "crl" folder
  // the server serves.
  ASSIGN_OR_RETURN(ProcessOutput r,
                   runProcess({"python3", std::string(SYNC_SOURCE_DIR) + "/tests/support/pki/make_test_pki.py",
                               "--revocation", pki->server_->baseUrl(), pki->dir_.path().string()}));
  if (r.status != 0) return fail("make_test_pki.py --revocation failed: " + r.output);
  return pki;
}

Result<RevocationPki*> sharedRevocationPki() {
  // Created once, on the first call; a failure is kept too, and each later call returns the same
  // error.
  static Result<std::unique_ptr<RevocationPki>> shared = RevocationPki::create();
  if (!shared) return std::unexpected(shared.error());
  return shared->get();
}

void isolateTrust(ScopedEnv& env, const TempDir& dir, const std::filesystem::path& roots) {
  // SSL_CERT_DIR points at an empty folder and SSL_CERT_FILE at the given roots only, so no system
  // certificate is trusted; the CRL cache also goes into the test's directory.
  std::filesystem::create_directories(dir.path() / "no-certs");
  env.set("SSL_CERT_FILE", roots.string())
      .set("SSL_CERT_DIR", (dir.path() / "no-certs").string())
      .set("RIX_CRL_CACHE_DIR", (dir.path() / "crl-cache").string())
      .set("no_proxy", "127.0.0.1");  // CRLs come from the loopback server itself
}

#endif

std::vector<std::uint8_t> certificateDer(const std::filesystem::path& pem) {
  std::ifstream in(pem, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const common::ossl::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  // Only the first certificate in the file is read.
  const common::ossl::X509Ptr x(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  unsigned char* der = nullptr;
  // A file that cannot be read or parsed gives n = 0 and a null buffer, so the result is an empty
  // vector; a negative n is clamped the same way.
  const int n = x ? i2d_X509(x.get(), &der) : 0;
  // The DER buffer allocated by i2d_X509 is owned here and freed on return, after the vector has
  // copied it.
  const common::ossl::BytesPtr owner(der);
  return std::vector<std::uint8_t>(der, der + std::max(n, 0));
}

#ifdef _WIN32

Result<std::unique_ptr<MachineProcess>> MachineProcess::start(const std::vector<std::string>& argv) {
  const WineUnixSpawn spawn = wineUnixSpawn();
  // Without Wine's spawn hook there is no host machine to run the program on.
  if (spawn == nullptr) return fail("programs of the machine run under Wine only");
  std::unique_ptr<MachineProcess> process(new MachineProcess());
  // The shell notes its process ID, then becomes the program.
  std::vector<std::string> line = {"/bin/sh", "-c", "echo $$ >\"$1.pid\"; out=$1; shift; exec \"$@\" >\"$out\" 2>&1",
                                   "sh", peerPath(process->dir_.path() / "output")};
  line.insert(line.end(), argv.begin(), argv.end());
  std::vector<char*> pointers;
  for (std::string& arg : line) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  // wait 0 returns at once; the program keeps running until the destructor kills it.
  spawn(pointers.data(), 0);
  return process;
}

MachineProcess::~MachineProcess() {
  // No pid file means the shell never started, so there is nothing to kill.
  const std::string pid = readText(dir_.path() / "output.pid");
  if (pid.empty()) return;
  // The pid is cut at its newline and passed as an argument, and this spawn waits until kill has
  // finished.
  std::vector<std::string> line = {"/bin/sh", "-c", "kill \"$1\"", "sh", pid.substr(0, pid.find('\n'))};
  std::vector<char*> pointers;
  for (std::string& arg : line) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  wineUnixSpawn()(pointers.data(), 1);
}

// Reads whatever the program has written so far; the file is rewritten by the running program, not
// kept open here.
std::string MachineProcess::output() const { return readText(dir_.path() / "output"); }

bool trustTestRoot(const std::filesystem::path& rootPem) {
  const std::vector<std::uint8_t> der = certificateDer(rootPem);
  const bool wine = wineUnixFileName() != nullptr;
  // Under Wine the local machine root store is opened writable so the root can be added; on
  // Windows it is opened read-only and only checked.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                   CERT_SYSTEM_STORE_LOCAL_MACHINE | (wine ? 0 : CERT_STORE_READONLY_FLAG), L"ROOT");
  if (store == nullptr || der.empty()) return false;
  bool trusted = false;
  if (wine) {
    // CERT_STORE_ADD_USE_EXISTING keeps a copy already in the store and still counts as success.
    trusted = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                               CERT_STORE_ADD_USE_EXISTING, nullptr) != FALSE;
  } else if (PCCERT_CONTEXT root = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                                static_cast<DWORD>(der.size()))) {
    // On Windows the root counts as trusted only when an identical certificate is already in the
    // store.
    PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
    trusted = found != nullptr;
    if (found != nullptr) CertFreeCertificateContext(found);
    CertFreeCertificateContext(root);
  }
  // Wine writes an added certificate to the prefix's registry when the
  // store closes.
  CertCloseStore(store, 0);
  return trusted;
}

#else

Status signImageAs(const RevocationPki& pki, const std::filesystem::path& in, const std::filesystem::path& out,
                   const std::string& leaf) {
  // The chain and key come from the revocation PKI's own directory; the hash is left to
  // signImage's default.
  return signImage(in, out, pki.file(leaf + ".chain.pem"), pki.file(leaf + ".key.pem"));
}

#endif

}  // namespace rix::testing
