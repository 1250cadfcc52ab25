// The fs module as workers see it.
#include "worker/module/fs/fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/authenticode/pe_image.h"
#include "support/authenticode/tools.h"
#include "support/matchers.h"
#include "support/pki.h"
#include "support/temp_dir.h"
#include "worker/worker.h"

namespace rix::sync::worker::module {
namespace {

namespace fs = std::filesystem;
using rix::testing::pkiFile;
using rix::testing::Succeeded;

// Trust is limited to the test directory with root.pem before the worker is made.
class FsModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rix::testing::isolateTrust(dir_, pkiFile("root.pem"));
    Result<Worker> w = Worker::New();
    ASSERT_THAT(w, Succeeded());
    worker_.emplace(std::move(*w));
  }

  // A file whose signer the configured (online) revocation check accepts:
  // its hierarchy's CRLs are served on loopback.
  fs::path trustedSignedFile() {
    // On failure the expectation is recorded and an empty path is returned.
    auto pki = rix::testing::sharedRevocationPki();
    EXPECT_THAT(pki, Succeeded());
    if (!pki) return {};
    // Trust switches to this hierarchy's root, so its signer chains to a trusted root.
    rix::testing::isolateTrust(dir_, (*pki)->file("root.pem"));
    const fs::path out = dir_.path() / "signed.exe";
    // A generated PE image is signed as "signer-good" and written to signed.exe.
    EXPECT_THAT(rix::testing::signImageAs(**pki, dir_.write("in.exe", rix::testing::makePeImage()), out,
                                          "signer-good"),
                Succeeded());
    return out;
  }

  // Runs a module with `path` bound to `file`; its answer is left in `out`.
  std::string run(const fs::path& file, std::string_view body) {
    engine::Context& ctx = worker_->context();
    // Each run rebinds `path`; an empty path is fine for scripts that never read it.
    EXPECT_THAT(ctx.setGlobal("path", *ctx.newString(file.string())), Succeeded());
    Result<engine::Value> done = ctx.evalModule(body, "test.js");
    if (!done) return "error: " + done.error().message();
    Result<engine::Value> out = ctx.getGlobal("out");
    if (!out) return "error: " + out.error().message();
    // "unserialisable" is returned when `out` has no JSON form.
    return ctx.toJson(out->get()).value_or("unserialisable");
  }

  rix::testing::TempDir dir_;
  std::optional<Worker> worker_;
};

TEST_F(FsModuleTest, ASignatureDescribesItsSignerAndVerifiesItsFile) {
  const fs::path file = trustedSignedFile();
  // Exactly the twelve listed keys are enumerable. `__path` is hidden, cannot be reconfigured, and
  // cannot be reassigned: modules run in strict mode, so the assignment throws.
  EXPECT_EQ(run(file, R"(
      import { signature } from 'fs';
      const s = signature(path);
      const hidden = Object.getOwnPropertyDescriptor(s, '__path');
      let rewritten = true;
      try { s.__path = '/elsewhere'; } catch (e) { rewritten = false; }
      globalThis.out = [s.constructor.name, Object.keys(s).sort(), s.commonName, typeof s.validNow,
                        Array.isArray(s.organizations), hidden.enumerable, hidden.configurable, rewritten,
                        s.__path === path, s.verify()];)"),
            R"(["Signature",["commonName","expired","issuer","notAfter","notBefore","organization","organizations",)"
            R"("serialNumber","signatureAlgorithm","subject","thumbprintSha1","validNow"],"signer-good","boolean",)"
            R"(true,false,false,false,true,true])");

  // The verdict follows the file, not the description.
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Flipping bit 5 of one byte inside the code changes the image hash but leaves the embedded
  // signature intact. So commonName still reads "signer-good" while verify fails.
  bytes[rix::testing::kPeCodeOffset + 9] ^= 0x20;
  EXPECT_EQ(run(dir_.write("tampered.exe", bytes), R"(
      import fs from 'fs';
      const s = fs.signature(path);
      globalThis.out = [s.commonName, s.verify()];)"),
            R"(["signer-good",false])");
}

TEST_F(FsModuleTest, UnsignedMissingAndAbsentPaths) {
  // An unsigned image yields null rather than an error, and the verify global returns false for
  // it.
  EXPECT_EQ(run(dir_.write("plain.exe", rix::testing::makePeImage()), R"(
      import { signature } from 'fs';
      globalThis.out = [signature(path), qjsFsVerifySignature(path)];)"),
            "[null,false]");
  // A missing file throws from the stat, with kind "NotFound" and code 2.
  EXPECT_EQ(run(dir_.path() / "gone.exe", R"(
      import { signature } from 'fs';
      try { signature(path); } catch (e) { globalThis.out = [e.message.startsWith('stat '), e.kind, e.code]; })"),
            R"([true,"NotFound",2])");
  EXPECT_EQ(run("", R"(
      import { signature } from 'fs';
      try { signature(); } catch (e) { globalThis.out = e.message; })"),
            R"("missing argument")");
}

// signature is both a named export and a property of the default object. The verify function is
// only a global, and qjsFsSignature is a global function too.
TEST_F(FsModuleTest, TheVerdictIsAGlobalButNoExport) {
  EXPECT_EQ(run("", R"(
      import fs, * as named from 'fs';
      const exports = Object.keys(named).filter(k => k !== 'default');
      globalThis.out = [JSON.stringify(Object.keys(fs).sort()) === JSON.stringify(exports.sort()),
                        exports.includes('signature'), fs.signature === named.signature,
                        Object.values(fs).includes(qjsFsVerifySignature), typeof qjsFsSignature];)"),
            R"([true,true,true,false,"function"])");
}

}  // namespace
}  // namespace rix::sync::worker::module
