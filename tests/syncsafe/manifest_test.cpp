/*
 * Tests the manifest readers: hash maps keyed by normalised asset paths, lookups through remote
 * and local candidates, the arch-prefix stripper, the check DLL allowlist and the file-list
 * walker. Each test feeds JSON text, or a file in a TempDir, and compares the resulting map, set
 * or list, or the failure message.
 */
#include "syncsafe/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/matchers.h"
#include "support/temp_dir.h"

namespace rix::sync::syncsafe {
namespace {

using ::rix::testing::FailedWithMessage;
using ::rix::testing::Succeeded;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

const std::string kDigest(64, 'a');

TEST(ManifestHashes, KeysAreNormalisedAndOddEntriesSkipped) {
  // Keys lose leading separators, backslashes become slashes and case folds to lower; digests are
  // trimmed and lower-cased. Non-string values, blank keys and blank digests are dropped, and
  // between news.dll and NEWS.DLL the later entry, f00d, wins.
  auto digests = ParseManifestHashes(R"({
    "version": 3,
    "hashes": {
      "\\Sync\\ARM64\\News.dll": " ABCDEF ",
      "/checks/manifest.json": "0123",
      "news.dll": "cafe",
      "number.dll": 5,
      "  ": "beef",
      "blank.dll": "   ",
      "NEWS.DLL": "f00d"
    }})");
  ASSERT_THAT(digests, Succeeded());
  EXPECT_EQ(*digests, (DigestMap{{"sync/arm64/news.dll", "abcdef"}, {"checks/manifest.json", "0123"},
                                 {"news.dll", "f00d"}}));
  EXPECT_EQ(LookupManifestHash(*digests, "sync/arm64/news.dll", ""), "abcdef");
  // arm64/news.dll has no exact key, so the lookup strips the arch prefix to news.dll and finds
  // f00d.
  EXPECT_EQ(LookupManifestHash(*digests, "arm64/news.dll", ""), "f00d");  // through stripAssetArchPrefix
}

TEST(ManifestHashes, MissingHashesAndMissingFilesAreEmpty) {
  ::rix::testing::TempDir dir;
  // A missing file gives an empty map, not an error. So does JSON whose hashes member is absent or
  // not an object, while unparseable JSON, a top-level array and a directory path fail.
  EXPECT_EQ(LoadManifestHashes(dir.path() / "assets-manifest.json"), DigestMap{});
  EXPECT_EQ(ParseManifestHashes(R"({"files": {"a": "b"}})"), DigestMap{});
  EXPECT_EQ(ParseManifestHashes(R"({"hashes": ["a"]})"), DigestMap{});
  EXPECT_EQ(LoadManifestHashes(dir.write("m.json", R"({"hashes": {"a.dll": "AB"}})")), (DigestMap{{"a.dll", "ab"}}));
  EXPECT_THAT(ParseManifestHashes("{"), FailedWithMessage(HasSubstr("parse error")));
  EXPECT_THAT(ParseManifestHashes("[]"), FailedWithMessage("manifest is a JSON array, not an object"));
  EXPECT_THAT(LoadManifestHashes(dir.path()), FailedWithMessage(HasSubstr("is a directory")));
}

TEST(ManifestHashes, LookupCandidatesInOrder) {
  const DigestMap digests = {{"news.dll", "1"}, {"sync/arm64/update.dll", "2"}, {"c:/local/x.dll", "3"}, {"y.dll", "4"}};
  struct Case {
    const char* remote;
    const char* local;
    const char* want;
  } cases[] = {
      {"Sync/ARM64/Update.dll", "", "2"},
      {"sync/amd64/news.dll", "", "1"},
      {"other.dll", "C:\\Local\\X.dll", "3"},
      {"other.dll", "/deep/dir/Y.DLL", "4"},
      {"other.dll", "other", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    // The cases reach each candidate in turn. Sync/ARM64/Update.dll matches after lower-casing,
    // and sync/amd64/news.dll matches after its prefix is stripped. C:\Local\X.dll matches as
    // c:/local/x.dll and /deep/dir/Y.DLL by its file name y.dll, while a local path with no match
    // gives an empty string.
    EXPECT_EQ(LookupManifestHash(digests, c.remote, c.local), c.want);
  }
  EXPECT_EQ(LookupManifestHash({}, "news.dll", "news.dll"), "");
}

// Separators are normalised and doubled ones collapse, then a leading sync/ and one arm64 or amd64
// segment are removed and the rest keeps its case. Only one arch segment goes (amd64/arm64/a
// leaves arm64/a), and syncx or x86 are not prefixes.
TEST(ManifestHashes, StripAssetArchPrefix) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"sync/arm64/news.dll", "news.dll"}, {"\\SYNC\\\\AMD64\\News.dll", "News.dll"}, {"arm64/x", "x"},
      {"sync/", ""},                       {"syncx/arm64/a", "syncx/arm64/a"},          {"amd64/arm64/a", "arm64/a"},
      {"  ", ""},                          {"x86/news.dll", "x86/news.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(stripAssetArchPrefix(c.in), c.want);
  }
}

TEST(CheckAllowlist, FromTheFilesObject) {
  ::rix::testing::TempDir dir;
  // With no manifest.json the set is just core.dll. String values of a files object are trimmed,
  // lower-cased and cut to the file name, so checks/Node.DLL becomes node.dll, and core.dll is
  // added. A files array or a Files key yields an empty set instead.
  EXPECT_EQ(LoadCheckDLLAllowlist(dir.path()), (std::set<std::string>{"core.dll"}));
  dir.write("manifest.json", R"({"files": {"a": " checks/Node.DLL ", "b": "core.dll", "c": "", "d": 7}})");
  EXPECT_EQ(LoadCheckDLLAllowlist(dir.path()), (std::set<std::string>{"node.dll", "core.dll"}));
  EXPECT_EQ(ParseCheckDLLAllowlist(R"({"files": {"a": 1, "b": null}})"), (std::set<std::string>{"core.dll"}));
  EXPECT_EQ(ParseCheckDLLAllowlist(R"({"files": ["core.dll"]})"), std::set<std::string>{});
  EXPECT_EQ(ParseCheckDLLAllowlist(R"({"Files": {"a": "x.dll"}})"), std::set<std::string>{});
  EXPECT_THAT(ParseCheckDLLAllowlist("not json"), FailedWithMessage(HasSubstr("parse error")));
}

TEST(ManifestFiles, WalksEveryShape) {
  // Strings under keys spelled file or path in any case, and string values of the files object,
  // are collected at any depth; bare strings in arrays are skipped. Entries are trimmed,
  // lower-cased and given slashes, blank or non-string ones are dropped, and the duplicates under
  // dups collapse into earlier entries.
  auto files = ManifestFileList(R"({
    "File": "a.dll",
    "files": {"x": "checks/b.dll", "y": 3, "z": {"path": "nested/c.dll"}},
    "list": [{"PATH": "d.dll"}, [{"file": "deep/e.dll"}], "ignored.dll"],
    "Files": [{"file": "f.dll"}, "ignored2.dll"],
    "dups": [{"file": " A.DLL "}, {"file": "checks\\b.dll"}, {"file": "   "}, {"file": 12}]
  })");
  ASSERT_THAT(files, Succeeded());
  EXPECT_THAT(*files, UnorderedElementsAre("a.dll", "checks/b.dll", "nested/c.dll", "d.dll", "deep/e.dll", "f.dll"));
  // A top-level array is walked too, and its bare string is skipped.
  EXPECT_THAT(ManifestFileList(R"(["x", {"file": "y"}])"), ::testing::Optional(ElementsAre("y")));
  EXPECT_THAT(ManifestFileList("{\"file\": "), FailedWithMessage(HasSubstr("parse error")));
}

TEST(ManifestFiles, DeepNestingIsNoProblem) {
  // 100000 nested arrays check that depth is neither refused nor exhausts the stack.
  std::string deep = std::string(100000, '[') + R"({"file": "x"})" + std::string(100000, ']');
  EXPECT_THAT(ManifestFileList(deep), ::testing::Optional(ElementsAre("x")));
}

}  // namespace
}  // namespace rix::sync::syncsafe
