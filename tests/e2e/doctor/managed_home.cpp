/*
 * Sets up a temporary data root for running the built tools in end-to-end tests. The constructor
 * creates `versions` and the checks directory, then writes InstallRoot through the `rixreg` tool.
 * `env` points the registry, key storage and LOCALAPPDATA into the temporary directory, and sends
 * proxied traffic to a closed loopback port. `setSetting` and `sync` both run with that
 * environment, so settings written by one are seen by the other. `seal` turns a script into a
 * signed payload with `sync-payload`, using the build's payload key and a signer's key and chain
 * from the test PKI.
 */
#include "e2e/doctor/managed_home.h"

#include <gtest/gtest.h>

#include "support/pki.h"

namespace rix::testing {

namespace fs = std::filesystem;

// Comes from a compile definition; when the build supplies an empty key, the tests that need it
// skip.
constexpr std::string_view kBuildKey = SYNC_TEST_PAYLOAD_KEY;
const std::string kUserKey = "HKCU\\Software\\Brindle Software\\Preferences\\rix";

bool haveBuildKey() { return !kBuildKey.empty(); }

ManagedHome::ManagedHome() : data_(dir_.path() / "rix") {
  fs::create_directories(data_ / "versions");
  fs::create_directories(checksDir());
  // Points InstallRoot at the `versions` directory so a plain `sync` run finds an install root.
  setSetting("InstallRoot", (data_ / "versions").string());
}

std::vector<std::string> ManagedHome::env() const {
  return {"RIX_REGISTRY_DIR=" + (dir_.path() / "registry").string(),
          "RIX_KEY_STORAGE_DIR=" + (dir_.path() / "keys").string(),
          "LOCALAPPDATA=" + (dir_.path() / "local").string(),
          "SSL_CERT_FILE=" + pkiFile("root.pem").string(),
          // An update that runs first downloads through a closed loopback
          // port, never from the network.
          "HTTPS_PROXY=http://127.0.0.1:9", "HTTP_PROXY=http://127.0.0.1:9", "NO_PROXY="};
}

void ManagedHome::setSetting(std::string_view name, std::string_view value) const {
  ProgramExit r = runProgram({kBin + "rixreg", "add", kUserKey, "/v", std::string(name), "/t", "REG_SZ", "/d",
                              std::string(value), "/f"},
                             {}, {.env = env()});
  // A failed write stops the current test, with the tool's output shown.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

void ManagedHome::seal(const fs::path& path, std::string_view script, std::string_view signer) const {
  // The source is named after the target's file name plus `.js`, so sealing two targets that share
  // a file name reuses one source path.
  const fs::path source = dir_.write("sources/" + path.filename().string() + ".js", script);
  // The signer name picks both files from the test PKI: `<signer>.key.pem` and
  // `<signer>.chain.pem`.
  const std::string stem(signer);
  ProgramExit r = runProgram({kBin + "sync-payload", "--key", std::string(kBuildKey), "--sign-key",
                              pkiFile(stem + ".key.pem").string(), "--chain", pkiFile(stem + ".chain.pem").string(),
                              source.string(), path.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

ProgramExit ManagedHome::sync(std::vector<std::string> args, std::string_view input, std::string program) const {
  // An empty `program` runs the `sync` binary itself. Another program, such as a launcher,
  // receives `args` whose first element names what it should start.
  args.insert(args.begin(), program.empty() ? kBin + "sync" : program);
  return runProgram(args, input, {.env = env()});
}

}  // namespace rix::testing
