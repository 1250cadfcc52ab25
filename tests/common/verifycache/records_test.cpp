// Executable and script records: written once, refused when the file or the
// record changed.
#include "common/verifycache/records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "common/text/text.h"
#include "common/verifycache/fixture.h"
#include "common/verifycache/identity.h"
#include "support/matchers.h"

namespace rix::common::verifycache::testing {
namespace {

using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Returns an empty key if the path cannot be keyed.
std::string keyOf(const fs::path& path) { return cacheKeyForPath(path.string()).value_or(""); }

// Appends in binary mode, so the file grows by exactly the given text.
void append(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// Runs record signing under both key providers.
class RecordProviderTest : public VerifyCacheTest, public ::testing::WithParamInterface<Provider> {
 protected:
  void SetUp() override { setUpWith(GetParam()); }
};

TEST_P(RecordProviderTest, SignedOnceThenTrusted) {
  const fs::path node = installNode("v20.11.1");
  ASSERT_THAT(SignNodeCache(node.string()), Succeeded());
  const registry::ValueMap values = record(node);
  // Executable records are schema 3 and carry the path, the size, a 40-character thumbprint and a
  // 64-byte signature.
  EXPECT_EQ(entryUint64(values, "Version"), 3u);
  EXPECT_EQ(entryString(values, "Path"), node.string());
  EXPECT_EQ(entryUint64(values, "Size"), fs::file_size(node));
  EXPECT_EQ(entryString(values, "Thumbprint").size(), 40u);
  EXPECT_EQ(std::get<registry::Bytes>(values.at("Sig")).size(), 64u);
  // An empty signer list passes for this signer.
  EXPECT_THAT(verifyNodeCache(dataRoot(), node.string(), {}), Succeeded());

  const fs::path script = installs() / "v20.11.1" / "npm.cmd";
  std::ofstream(script) << "@echo off\n";
  ASSERT_THAT(signDelegatedScript(dataRoot(), script.string()), Succeeded());
  // Script records use their own schema, version 1.
  EXPECT_EQ(entryUint64(scriptRecord(script), "Version"), 1u);
  EXPECT_THAT(verifyDelegatedScript(dataRoot(), script.string()), Succeeded());

  // Signing again finds both records valid and writes nothing.
  denyCacheWrites();
  EXPECT_THAT(SignNodeCache(node.string()), Succeeded());
  EXPECT_THAT(signDelegatedScript(dataRoot(), script.string()), Succeeded());
}

INSTANTIATE_TEST_SUITE_P(Providers, RecordProviderTest, ::testing::Values(Provider::Token, Provider::Software),
                         [](const auto& instance) { return instance.param == Provider::Token ? "Token" : "Software"; });

// Each change is applied to a freshly signed file, and each is caught by a different fact in the
// record.
TEST_F(VerifyCacheTest, ChangedFileFailsItsCheckAndIsSignedAgain) {
  const fs::path node = installNode("v20.11.1");
  struct Case {
    const char* change;
    std::function<void()> apply;
    ::testing::Matcher<Status> result;
  } cases[] = {
      {"touched", [&] { fs::last_write_time(node, fs::last_write_time(node) + std::chrono::seconds(5)); },
       FailedWithMessage("node cache modification time mismatch")},
      {"replaced by an identical copy with its time",
       [&] {
         // The copy keeps size, content and the restored time but is a new file, so only its
         // identity differs.
         const auto time = fs::last_write_time(node);
         fs::copy_file(node, node.string() + ".copy");
         fs::rename(node.string() + ".copy", node);
         fs::last_write_time(node, time);
       },
       FailedWithMessage("node cache file identity mismatch")},
      {"grown", [&] { append(node, "x"); }, FailedWithMessage("node cache size mismatch")},
      {"same size, other content, time restored",
       [&] {
         const auto time = fs::last_write_time(node);
         std::fstream f(node, std::ios::binary | std::ios::in | std::ios::out);
         // One byte is overwritten in place, so the size stays the same while the content changes.
         f.seekp(0x500);
         f.put('\x7f');
         f.close();
         fs::last_write_time(node, time);
       },
       // The change number moves unless the clock did not tick since.
       AnyOf(FailedWithMessage("node cache file identity mismatch"), FailedWithMessage("node cache digest mismatch"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Each case starts from a fresh copy and a fresh record, since the previous case left the file
    // changed.
    installNode("v20.11.1");
    ASSERT_THAT(SignNodeCache(node.string()), Succeeded());
    ASSERT_THAT(verifyNodeCache(dataRoot(), node.string(), {}), Succeeded());
    c.apply();
    EXPECT_THAT(verifyNodeCache(dataRoot(), node.string(), {}), c.result);
  }
  // A changed signed file no longer passes the full check: no record.
  EXPECT_THAT(SignNodeCache(node.string()), FailedWithMessage(HasSubstr("did not verify")));

  // A touched one does, and its record is rewritten.
  installNode("v20.11.1");
  ASSERT_THAT(SignNodeCache(node.string()), Succeeded());
  // A time-only change still passes the full check, so the record is replaced under the same key
  // and the count stays one.
  cases[0].apply();
  ASSERT_THAT(SignNodeCache(node.string()), Succeeded());
  EXPECT_THAT(verifyNodeCache(dataRoot(), node.string(), {}), Succeeded());
  EXPECT_EQ(recordCount(), 1u);
}

// Records come from a registry other programs can write.
TEST_F(VerifyCacheTest, EditedOrPlantedRecordsAreNotTrusted) {
  const fs::path node = installNode("v20.11.1");
  const fs::path other = installNode("v18.0.0");
  // Registry path of the node's record, which every edit below targets.
  const std::string key = cacheEntryRoot(keyOf(node));
  const Bytes sig = [&] {
    EXPECT_THAT(SignNodeCache(node.string()), Succeeded());
    return std::get<registry::Bytes>(record(node).at("Sig"));
  }();
  Bytes flipped = sig;
  // A single flipped bit is enough to fail verification.
  flipped[7] ^= 0x01;

  // A value of the wrong registry type counts as absent or zero: a text signature is missing, a
  // text version reads as 0, a text size mismatches and a text change number leaves the security
  // state missing. Path and digest are compared after normalising, so letter case and blanks do
  // not matter.
  struct Case {
    const char* edit;
    std::function<void()> apply;
    ::testing::Matcher<Status> result;
  } cases[] = {
      {"signature flipped", [&] { put(key, "Sig", flipped); },
       FailedWithMessage("node cache signature invalid: NCryptVerifySignature failed with status 0x80090006")},
      {"signature truncated", [&] { put(key, "Sig", Bytes(sig.begin(), sig.begin() + 10)); },
       FailedWithMessage(StartsWith("node cache signature invalid: NCryptVerifySignature failed"))},
      {"signature oversized", [&] { put(key, "Sig", Bytes(1 << 16, 0x41)); },
       FailedWithMessage(StartsWith("node cache signature invalid: NCryptVerifySignature failed"))},
      {"signature as text", [&] { put(key, "Sig", std::string("AAAA")); },
       FailedWithMessage("node cache signature invalid: cache signature missing")},
      {"schema of an older program", [&] { put(key, "Version", std::uint32_t{2}); },
       FailedWithMessage("unsupported node cache schema version 2")},
      {"schema as text", [&] { put(key, "Version", std::string("3")); },
       FailedWithMessage("unsupported node cache schema version 0")},
      {"size as text", [&] { put(key, "Size", std::to_string(fs::file_size(node))); },
       FailedWithMessage("node cache size mismatch")},
      {"file ID deleted", [&] { erase(key, "FileID"); }, FailedWithMessage("node cache file security state missing")},
      {"change number as text", [&] { put(key, "USN", std::string("1")); },
       FailedWithMessage("node cache file security state missing")},
      {"path of another file", [&] { put(key, "Path", other.string()); }, FailedWithMessage("node cache path mismatch")},
      {"path in other letter case", [&] { put(key, "Path", " " + node.parent_path().string() + "/NODE.exe "); },
       Succeeded()},
      {"digest in upper case",
       [&] { put(key, "Digest", text::toUpper(*internal::fileSHA256(node))); },
       Succeeded()},
      {"thumbprint of another signer", [&] { put(key, "Thumbprint", std::string(40, 'A')); },
       FailedWithMessage("node cache thumbprint mismatch")},
      {"thumbprint blank", [&] { put(key, "Thumbprint", std::string(" ")); },
       FailedWithMessage("node cache thumbprint missing")},
      {"record of another file planted here",
       [&] {
         // The other file's record is validly signed, yet copied here it fails on the path, so a
         // genuine record cannot be moved between files.
         ASSERT_THAT(SignNodeCache(other.string()), Succeeded());
         // Each value is copied with its own registry type.
         for (const auto& [name, value] : record(other)) {
           if (const auto* s = std::get_if<std::string>(&value)) put(key, name, *s);
           if (const auto* n = std::get_if<std::uint64_t>(&value)) put(key, name, *n);
           if (const auto* b = std::get_if<registry::Bytes>(&value)) put(key, name, *b);
         }
       },
       FailedWithMessage("node cache path mismatch")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    // Re-signing restores a valid record before each edit.
    ASSERT_THAT(SignNodeCache(node.string()), Succeeded());
    c.apply();
    EXPECT_THAT(verifyNodeCache(dataRoot(), node.string(), {}), c.result);
  }
}

TEST_F(VerifyCacheTest, RecordEditedToMatchAChangedFileFailsItsSignature) {
  const fs::path node = installNode("v20.11.1");
  ASSERT_THAT(SignNodeCache(node.string()), Succeeded());
  append(node, "payload");
  const std::string key = cacheEntryRoot(keyOf(node));
  // Fresh size, time, digest and identity of the grown file are written over the record's fields.
  const platform::FileTimes times = *internal::nodeFileTimes(node);
  const platform::FileIdentity id = *internal::nodeFileSecurityState(node);
  put(key, "Size", times.size);
  put(key, "Mtime", times.lastWriteTime);
  put(key, "Digest", *internal::fileSHA256(node));
  put(key, "VolumeSerial", id.volumeSerial);
  put(key, "FileID", id.fileId);
  put(key, "USN", id.changeNumber);
  // Every fact now matches the file, but the signature still covers the old facts.
  EXPECT_THAT(verifyNodeCache(dataRoot(), node.string(), {}),
              FailedWithMessage("node cache signature invalid: NCryptVerifySignature failed with status 0x80090006"));

  // Signed with a key of the writer's own: no better.
  auto own = provisionKey("Someone.Else");
  ASSERT_THAT(own, Succeeded());
  // The payload is rebuilt as a genuine record's would be, using the stored thumbprint, then
  // signed by a key other than the one bound to the data root.
  FileFacts facts{*normalizeNodePath(node.string()), static_cast<std::int64_t>(times.size), times.lastWriteTime,
                  entryString(record(node), "Thumbprint"), *internal::fileSHA256(node), id.volumeSerial, id.fileId,
                  id.changeNumber};
  put(key, "Sig", *signPayload(own->key, asBytes(canonicalPayload(facts))));
  // Only the bound public key is trusted, so this signature is rejected too.
  EXPECT_THAT(verifyNodeCache(dataRoot(), node.string(), {}),
              FailedWithMessage(StartsWith("node cache signature invalid: ")));
}

TEST_F(VerifyCacheTest, SignerPolicyStillApplies) {
  const fs::path node = installNode("v20.11.1");
  ASSERT_THAT(SignNodeCache(node.string()), Succeeded());
  // A non-empty list is applied as given, so the record's signer is refused even though the record
  // itself is valid.
  EXPECT_THAT(verifyNodeCache(dataRoot(), node.string(), {"Acme"}),
              FailedWithMessage("node cache signer \"Brindle Software Inc.\" is not allowed"));
  useSettings([](settings::Settings& s) { s.AllowedThumbprints = {std::string(40, 'A')}; });
  // A configured pin that differs from the record's thumbprint also refuses it.
  EXPECT_THAT(verifyNodeCache(dataRoot(), node.string(), {}), FailedWithMessage("node cache thumbprint is not pinned"));

  // Files that fail the full check get no record.
  useSettings();
  // An image signed for an organisation outside the defaults.
  const fs::path foreign = installNode("v19.0.0", "signer-other-org");
  EXPECT_THAT(SignNodeCache(foreign.string()), FailedWithMessage(StartsWith("code signer \"Other Vendor Ltd\"")));
  // A refused signer leaves no record behind.
  EXPECT_TRUE(record(foreign).empty());
  EXPECT_THAT(SignNodeCache("  "), FailedWithMessage("node executable path is empty"));
  // A bare file name has no data root above it.
  EXPECT_THAT(SignNodeCache("node.exe"), FailedWithMessage("unable to resolve data root from node.exe"));
}

TEST_F(VerifyCacheTest, PathsAndKeys) {
  // Keys ignore letter case, surrounding blanks, and dot, dot-dot and doubled-slash segments.
  EXPECT_EQ(*cacheKeyForPath("/Opt/Rix/v20/NODE.EXE"), *cacheKeyForPath("  /opt/rix/./x/../v20//node.exe "));
  EXPECT_NE(*cacheKeyForPath("/opt/rix/v20/node.exe"), *cacheKeyForPath("/opt/rix/v21/node.exe"));
  EXPECT_EQ(*cacheKeyForPath("/a/\xC3\x84.exe"), *cacheKeyForPath("/a/\xC3\xA4.exe"));  // Unicode lower-casing
  // A relative path is made absolute against the current directory.
  EXPECT_EQ(normalizeNodePath("rel/node.exe"), (fs::current_path() / "rel/node.exe").string());
  // SHA-256 of "/x/node.exe".
  EXPECT_EQ(cacheKeyForPath("/X/Node.exe"), "46041c5b81cfd1099da517003276bcab2e219b5739e7726b423f837c529969ac");

  // The data root is three levels above the executable: /d/nodejs/v20/node.exe gives /d, and the
  // version directory /d/nodejs/v20/ gives the same.
  EXPECT_EQ(dataRootFromNodePath(" /d/nodejs/v20/node.exe "), "/d");
  EXPECT_EQ(dataRootFromVersionDir("/d/nodejs/v20/"), "/d");
  // Paths too short to reach a data root fail, naming the path in the message.
  EXPECT_THAT(dataRootFromNodePath("v20/node.exe"), FailedWithMessage("unable to resolve data root from v20/node.exe"));
  EXPECT_THAT(dataRootFromVersionDir("v20"), FailedWithMessage("unable to resolve data root from v20"));
}

}  // namespace
}  // namespace rix::common::verifycache::testing
