/*
 * Tests sealing and reading a worker payload of three layers. Layer 1 is a COSE Sign1 envelope
 * signed with a certificate chain, layer 2 a COSE Encrypt0 message under an A256GCM key, and layer
 * 3 a CBOR byte string holding the JavaScript source. The fixture builds each layer by hand, so a
 * test can break one while the others stay valid, then reads the result through ParseWith with its
 * own key and signer list. Errors are checked by exact text, which quotes the worker path. A
 * Python script, run as a separate process, checks that each side reads the other's payloads.
 */
#include "payload/payload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "common/cose/algorithms.h"
#include "common/cose/encrypt0.h"
#include "common/cose/sign1.h"
#include "common/cose/signer.h"
#include "payload/key.h"
#include "payload/seal.h"
#include "common/settings/snapshot.h"
#include "support/matchers.h"
#include "support/pki.h"
#include "support/signing/signing.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix::sync::payload {
namespace {

using ::rix::testing::FailedWithMessage;
using ::rix::testing::Succeeded;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace cose = common::cose;
namespace cbor = common::cose::cbor;

// Copies the characters of s as bytes, with no terminator.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Every test seals this source, and its final newline must come back unchanged.
const char kSource[] = "export function run(config) { return true; }\n";

class PayloadTest : public ::testing::Test {
 protected:
  // Makes the test PKI root trusted for each test through env_, so the chains from loadSigner
  // verify.
  void SetUp() override { ::rix::testing::trustTestRoot(env_); }

  ::rix::testing::ScopedEnv env_;

  std::string write(const std::string& name, const Bytes& content) {
    // Writes the bytes unchanged into the TempDir and returns the full path as a string.
    return dir_.write(name, std::string_view(reinterpret_cast<const char*>(content.data()), content.size())).string();
  }

  // Layer 1 around the given layer 2, signed by a test PKI signer.
  Bytes sign(const Bytes& layer2, const std::string& stem = "signer-ec256", int64_t alg = cose::kES256) {
    // loadSigner reads the key and chain for stem from the test PKI, so stem and alg must suit
    // each other.
    auto signer = ::rix::testing::loadSigner(stem);
    auto out = SignWorkerPayload(layer2, signer.key.get(), signer.chain, {.alg = alg});
    EXPECT_THAT(out, Succeeded());
    // On failure the expectation records the error and an empty envelope is returned, so the test
    // goes on and fails later at parsing.
    return out.value_or(Bytes{});
  }

  // Layer 2 under the test key with the headers and external data given.
  Bytes encrypt(const Bytes& layer3, cose::HeaderList prot, std::string_view external = kExternalAAD) {
    cose::CoseKey k;
    k.kty = cose::kKeyTypeSymmetric;
    k.alg = cose::kA256GCM;
    k.k = key_.bytes;
    // A fixed 12-byte IV of 0x31 bytes gives the same message on each run. The IV goes in the
    // unprotected header, while prot, possibly empty, is authenticated together with external.
    const Bytes iv(12, 0x31);
    auto out = cose::Aead::create(k)->Encrypt(layer3, iv, prot, {{cose::kHeaderIV, cbor::encodeBytes(iv)}},
                                              bytes(external));
    EXPECT_THAT(out, Succeeded());
    return out.value_or(Bytes{});
  }

  Result<std::string> parse(const std::string& path, const std::vector<std::string>& signers = {}) {
    return ParseWith(path, signers, key_.base64);
  }

  ::rix::testing::TestKey key_ = ::rix::testing::makePayloadKey();
  ::rix::testing::TempDir dir_;
};

// Both RSA schemes, RS256 and PS256, must seal and read back to kSource; issuedAt may be left out.
TEST_F(PayloadTest, SealedPayloadParsesToItsSource) {
  auto signer = ::rix::testing::loadSigner("signer-rsa2048");
  for (int64_t alg : {cose::kRS256, cose::kPS256}) {
    auto sealed = Seal(kSource, key_.bytes, signer.key.get(), signer.chain, {.alg = alg, .issuedAt = std::time(nullptr)});
    ASSERT_THAT(sealed, Succeeded());
    EXPECT_EQ(parse(write("news.dll", *sealed)), kSource);
  }
  // The name rule ignores case; a key text with white space around it works.
  auto sealed = Seal(kSource, key_.bytes, signer.key.get(), signer.chain, {.alg = cose::kRS256});
  EXPECT_EQ(ParseWith(write("news.DLL", *sealed), {}, "\n " + key_.base64 + "\t"), kSource);
  // Sealing refuses an empty source with its own message.
  EXPECT_THAT(Seal("", key_.bytes, signer.key.get(), signer.chain, {.alg = cose::kRS256}),
              FailedWithMessage("JavaScript source is empty"));
}

TEST_F(PayloadTest, LayersOneByOne) {
  // This layer 2 names A256GCM in its protected header. Later tests leave the header out and still
  // parse.
  const Bytes layer3 = cbor::encodeBytes(bytes(kSource));
  const Bytes layer2 = encrypt(layer3, {{cose::kHeaderAlgorithm, cbor::encodeInt(cose::kA256GCM)}});
  const Bytes layer1 = sign(layer2);
  // Each step returns the next layer's bytes exactly. The signature check gives layer 2, also when
  // reading from a file, and decryption gives the CBOR of layer 3, not the source itself.
  EXPECT_EQ(verifySignedWorkerPayload(layer1, {}), layer2);
  EXPECT_EQ(verifyWorkerDLL(write("news.dll", layer1), {}), layer2);
  EXPECT_EQ(DecryptCBOR(layer2, key_.base64), layer3);
  // An empty key text fails with its own message.
  EXPECT_THAT(DecryptCBOR(layer2, ""), FailedWithMessage("missing crypto key"));
}

// The path is trimmed first, and a blank path counts as empty. The name after the last slash or
// backslash must end in .dll. The message quotes the trimmed path with its backslashes escaped.
TEST_F(PayloadTest, NameRule) {
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"", "worker path is empty"},
      {" \t ", "worker path is empty"},
      {"dir/news.dll.js", "worker path \"dir/news.dll.js\" is not a .dll payload"},
      {" dir/news ", "worker path \"dir/news\" is not a .dll payload"},
      {"lib.dll/news", "worker path \"lib.dll/news\" is not a .dll payload"},
      {"lib.dll\\news", "worker path \"lib.dll\\\\news\" is not a .dll payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_THAT(parse(c.path), FailedWithMessage(c.message));
  }
  // Opening a missing file gives an error that quotes only the base name and still counts as not
  // found for isNotFound.
  auto missing = parse((dir_.path() / "missing.dll").string());
  EXPECT_THAT(missing, FailedWithMessage(StartsWith("worker payload \"missing.dll\": open ")));
  EXPECT_TRUE(common::errors::isNotFound(missing.error()));
}

// Windows opens news.dll for each of these spellings, so each must be
// taken for the payload and never run as a plain script; here each is a
// file of its own name.
TEST(PayloadName, TestedOnTheNameTheFileSystemOpens) {
  // OpenedFileName with true gives the name Windows would open. That is the part after the last
  // slash, backslash or drive colon, with any ":stream" suffix and trailing dots and spaces
  // removed. With false a name only has to end in .dll, so "news.js:x.dll" passes there and
  // trailing dots fail. "..." opens an empty name.
  struct Case {
    const char* path;
    const char* windowsName;
    bool windowsPayload;
    bool posixPayload;
  } cases[] = {
      {"dir/news.dll", "news.dll", true, true},
      {"dir/NEWS.DLL", "NEWS.DLL", true, true},
      {"news.dll.", "news.dll", true, false},
      {"news.dll. . ", "news.dll", true, false},
      {"news.dll::$DATA", "news.dll", true, false},
      {"news.dll:alt:$DATA", "news.dll", true, false},
      {"C:news.dll", "news.dll", true, true},
      {"C:\\sync\\news.dll", "news.dll", true, true},
      {"C:\\sync\\news.dll .", "news.dll", true, false},
      {"lib.dll\\news", "news", false, false},
      {"news.js:x.dll", "news.js", false, true},  // the stream, not the file, is named .dll
      {"dir/news.dll.js", "news.dll.js", false, false},
      {"...", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OpenedFileName(c.path, true), c.windowsName);
    EXPECT_EQ(IsPayloadPath(c.path, true), c.windowsPayload);
    EXPECT_EQ(IsPayloadPath(c.path, false), c.posixPayload);
  }
}

// Allowed signer names are trimmed and compared without case. A list of only blank names falls
// back to the default organisations. The message lists whichever names applied.
TEST_F(PayloadTest, SignerPolicyComesFromTheSetting) {
  // The chain used here comes from an organisation outside the defaults.
  const std::string path = write("news.dll", sign(encrypt(cbor::encodeBytes(bytes(kSource)), {}), "signer-other-org"));
  EXPECT_THAT(parse(path), FailedWithMessage("untrusted sync worker \"news.dll\": signer \"Other Vendor Ltd\" is not "
                                             "allowed (allowed signers: Brindle Software Inc., OpenJS Foundation, "
                                             "Node.js Foundation)"));
  EXPECT_THAT(parse(path, {" ", ""}), FailedWithMessage(HasSubstr("(allowed signers: Brindle Software Inc., ")));
  EXPECT_THAT(parse(path, {"Acme", " other vendor LTD "}), Succeeded());
  EXPECT_THAT(parse(path, {"Acme"}), FailedWithMessage(HasSubstr("(allowed signers: Acme)")));
  // The default organisations apply when the setting names none.
  const std::string ours = write("ours.dll", sign(encrypt(cbor::encodeBytes(bytes(kSource)), {})));
  EXPECT_THAT(parse(ours, {}), Succeeded());
  // A file that is not a COSE envelope fails at layer 1, under the untrusted-worker prefix.
  EXPECT_THAT(parse(write("bad.dll", bytes("MZ not a payload")), {}),
              FailedWithMessage(StartsWith("untrusted sync worker \"bad.dll\": invalid COSE Sign1 envelope: ")));
}

// Every row carries a valid signature, so each failure comes from decryption or from decoding
// layer 3. Each message names the first check that fails.
TEST_F(PayloadTest, InnerLayersAreCheckedInOrder) {
  const Bytes layer3 = cbor::encodeBytes(bytes(kSource));
  Bytes flipped = encrypt(layer3, {});
  // Flipping one bit 20 bytes before the end of the Encrypt0 message breaks authentication, as the
  // first row expects.
  flipped[flipped.size() - 20] ^= 0x04;
  struct Case {
    const char* name;
    Bytes layer2;
    std::string message;  // after the quoted path
  } cases[] = {
      {"ciphertext bit flipped", flipped, "decrypt payload {}: message authentication failed"},
      {"other external data", encrypt(layer3, {}, "rix-sync-upgrade-payload-v2"),
       "decrypt payload {}: message authentication failed"},
      {"A128GCM in the protected header", encrypt(layer3, {{cose::kHeaderAlgorithm, cbor::encodeInt(cose::kA128GCM)}}),
       "decrypt payload {}: algorithm mismatch: message A128GCM (1), key A256GCM (3)"},
      {"layer 2 is not CBOR", bytes("\x1c"), "decrypt payload {}: malformed CBOR data"},
      {"empty source", encrypt(cbor::encodeBytes({}), {}), "payload {} contains empty JavaScript source"},
      {"layer 3 is not CBOR", encrypt(bytes(kSource), {}), "decode payload cbor {}: extra data after CBOR item"},
      {"layer 3 is text", encrypt(cbor::encodeText(kSource), {}),
       "decode payload cbor {}: CBOR string is not a byte string"},
  };
  const std::string path = (dir_.path() / "news.dll").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("news.dll", sign(c.layer2));
    // Each message holds {} where the quoted path goes; fmt::runtime is needed because the format
    // string is only known at run time.
    EXPECT_THAT(parse(path), FailedWithMessage(fmt::format(fmt::runtime(c.message), "\"" + path + "\"")));
  }
}

// The key text is trimmed, must be base64 and must decode to 32 bytes. 22 characters with padding
// give 16 bytes. 44 'A's give 44 × 6 = 264 bits, or 33 bytes. 43 'A's plus "=" give 32 bytes, a
// valid length, but not the sealing key, so authentication fails.
TEST_F(PayloadTest, KeyProblemsSurfaceAsDecryptErrors) {
  const std::string path = write("news.dll", sign(encrypt(cbor::encodeBytes(bytes(kSource)), {})));
  const std::string quoted = "\"" + path + "\"";
  struct Case {
    std::string key;
    std::string message;
  } cases[] = {
      {"  ", "missing crypto key"},
      {"!not base64!", "invalid crypto key: illegal base64 data at input byte 0"},
      {"AAAAAAAAAAAAAAAAAAAAAA==", "invalid crypto key: expected 32 decoded bytes for A256GCM, got 16"},
      {std::string(44, 'A'), "invalid crypto key: expected 32 decoded bytes for A256GCM, got 33"},
      {std::string(43, 'A') + "=", "message authentication failed"},  // a valid key, but not this one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Every key problem is reported under the decrypt prefix with the quoted path.
    EXPECT_THAT(ParseWith(path, {}, c.key), FailedWithMessage("decrypt payload " + quoted + ": " + c.message));
  }
}

// Parse reads allowed_signers from the published settings and the key from
// the build; the test build has none, or not this test's key, so decryption
// is where it stops once the signer is allowed.
TEST_F(PayloadTest, ParseTakesTheSignersFromTheSettings) {
  // The chain's organisation is outside the defaults, so parsing stops at the signer check until
  // the settings allow it.
  const std::string path = write("news.dll", sign(encrypt(cbor::encodeBytes(bytes(kSource)), {}), "signer-other-org"));
  {
    // An empty Settings record leaves AllowedSigners empty for this scope, so the default
    // organisations apply.
    common::settings::ScopedSettings defaults(common::settings::Settings{});
    EXPECT_THAT(Parse(path), FailedWithMessage(HasSubstr("untrusted sync worker \"news.dll\": signer \"Other Vendor "
                                                         "Ltd\" is not allowed (allowed signers: Brindle Software Inc.")));
  }
  common::settings::Settings record;
  record.AllowedSigners = {"Other Vendor Ltd"};
  common::settings::ScopedSettings allowed(record);
  // Once the signer is allowed, parsing gets past layer 1 and stops at decryption.
  EXPECT_THAT(Parse(path), FailedWithMessage(StartsWith("decrypt payload \"" + path + "\": ")));
}

// The key text may use the standard or the URL-safe alphabet, each with or without padding. 32
// bytes give 43 characters plus one "=", so substr(0, 43) is the unpadded form.
TEST(PayloadKey, FourAlphabetsInOrder) {
  // 0xfb 0xff 0xbf encodes as "+/+/" in the standard alphabet and "-_-_" URL-safe.
  Bytes key;
  while (key.size() < 32) key.insert(key.end(), {0xfb, 0xff, 0xbf});
  // Eleven triples give 33 bytes, which are cut to 32.
  key.resize(32);
  const std::string standard = "+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/8=";
  std::string url = standard;
  for (char& c : url) c = c == '+' ? '-' : c == '/' ? '_' : c;
  for (const std::string& text : {standard, standard.substr(0, 43), url, url.substr(0, 43)}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(getSymmetricKey(text), key);
  }
  // Mixing alphabets fails under all four, and the error reported is the one from the last
  // alphabet tried.
  EXPECT_THAT(getSymmetricKey("+/+/-_-_+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/8="),
              FailedWithMessage("invalid crypto key: illegal base64 data at input byte 0"));  // the last alphabet's error
  EXPECT_THAT(decodeBase64("QUJD"), ::testing::Optional(bytes("ABC")));
  EXPECT_THAT(decodeBase64("QUI"), ::testing::Optional(bytes("AB")));
  EXPECT_THAT(decodeBase64("QQ=="), ::testing::Optional(bytes("A")));
  // One leftover character, or padding before the end, is illegal. Two or three leftover
  // characters without padding decode to one or two bytes.
  EXPECT_THAT(decodeBase64("Q"), FailedWithMessage(StartsWith("illegal base64 data at input byte")));
  EXPECT_THAT(decodeBase64("QQ=A"), FailedWithMessage(StartsWith("illegal base64 data at input byte")));
}

// A second implementation of the format (Python's cbor2 and cryptography)
// writes payloads we must read, and reads the payloads we write.
class ReferenceImplementationTest : public PayloadTest {
 protected:
  // SYNC_SOURCE_DIR, fixed when the tests are built, locates the script in the source tree.
  static std::string script() { return std::string(SYNC_SOURCE_DIR) + "/tests/payload/reference_payload.py"; }
  static std::string pki(const std::string& name) { return ::rix::testing::pkiFile(name).string(); }
};

// Each row seals with the script using a different key type, algorithm or layout flag, and the
// result must parse to kSource.
TEST_F(ReferenceImplementationTest, TheirPayloadsParse) {
  const std::string source = dir_.write("in.js", kSource).string();
  struct Case {
    const char* stem;
    const char* alg;
    std::vector<std::string> flags;
  } cases[] = {
      {"signer-ec256", "ES256", {}},
      {"signer-ec384", "ES384", {"--untagged"}},
      {"signer-ec521", "ES512", {"--chain-protected"}},
      {"signer-rsa2048", "RS384", {"--iat", "1700000000"}},
      {"signer-rsa3072", "PS512", {}},
      // The source as a byte string of indefinite length, in chunks.
      {"signer-ec256", "ES256", {"--chunk", "7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alg);
    const std::string out = (dir_.path() / "theirs.dll").string();
    std::vector<std::string> argv = {SYNC_PYTHON, script(), "seal", "--key", key_.base64,
                                     "--sign-key", pki(std::string(c.stem) + ".key.pem"),
                                     "--chain", pki(std::string(c.stem) + ".chain.pem"),
                                     "--alg", c.alg, "--source", source, "--out", out};
    // The row's flags go after the common arguments.
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    auto run = ::rix::testing::runProgram(argv);
    // If the script fails, its stderr is shown.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(parse(out), kSource);
  }
}

TEST_F(ReferenceImplementationTest, OurPayloadsOpenThere) {
  for (const char* stem : {"signer-ec256", "signer-rsa2048"}) {
    SCOPED_TRACE(stem);
    auto signer = ::rix::testing::loadSigner(stem);
    // defaultAlgorithm picks the signing algorithm from the key's type.
    auto alg = cose::defaultAlgorithm(signer.key.get());
    ASSERT_THAT(alg, Succeeded());
    auto sealed = Seal(kSource, key_.bytes, signer.key.get(), signer.chain, {.alg = *alg});
    ASSERT_THAT(sealed, Succeeded());
    // The script's open command writes the source to stdout, which must equal kSource byte for
    // byte.
    auto run = ::rix::testing::runProgram(
        {SYNC_PYTHON, script(), "open", "--key", key_.base64, "--payload", write("ours.dll", *sealed)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kSource);
  }
}

}  // namespace
}  // namespace rix::sync::payload
