/*
 * Tests FileSHA256Hex and VerifyFileSHA256 against files written into a TempDir, with the known
 * SHA-256 of "abc" as the reference digest.
 */
#include "syncsafe/digest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"
#include "support/temp_dir.h"

namespace rix::sync::syncsafe {
namespace {

using ::rix::testing::FailedWithMessage;
using ::rix::testing::Succeeded;

// SHA-256 of "abc" (FIPS 180-2 appendix B.1).
constexpr char kAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Digest, StreamsTheFile) {
  ::rix::testing::TempDir dir;
  EXPECT_EQ(FileSHA256Hex(dir.write("abc.txt", "abc")), kAbc);
  // Larger than one read block.
  std::string big(200 * 1024, 'x');
  // 200 KiB of 'x' hashes a file larger than one read; only the 64-hex-digit length is checked
  // here, and the next line shows one extra byte changes the digest.
  EXPECT_EQ(FileSHA256Hex(dir.write("big.bin", big))->size(), 64u);
  EXPECT_NE(*FileSHA256Hex(dir.write("big2.bin", big + "y")), *FileSHA256Hex(dir.path() / "big.bin"));
  auto missing = FileSHA256Hex(dir.path() / "missing");
  // A missing file is an error classed as not-found, not the digest of empty content.
  EXPECT_TRUE(!missing && common::errors::isNotFound(missing.error()));
}

TEST(Digest, VerifyIgnoresCaseAndBlankExpectations) {
  ::rix::testing::TempDir dir;
  auto file = dir.write("abc.txt", "abc");
  EXPECT_THAT(VerifyFileSHA256(file, std::string(" ") + kAbc + "\n"), Succeeded());
  std::string upper = kAbc;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_THAT(VerifyFileSHA256(file, upper), Succeeded());
  EXPECT_THAT(VerifyFileSHA256(dir.write("abd.txt", "abd"), kAbc),
              FailedWithMessage("digest mismatch for " + (dir.path() / "abd.txt").string()));
  // A blank expectation passes without reading the file, even a missing one; a real expectation
  // against a missing file fails.
  EXPECT_THAT(VerifyFileSHA256(dir.path() / "missing", "  "), Succeeded());
  EXPECT_FALSE(VerifyFileSHA256(dir.path() / "missing", kAbc).has_value());
}

}  // namespace
}  // namespace rix::sync::syncsafe
