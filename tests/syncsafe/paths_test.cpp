/*
 * Tests JoinPathUnderRoot and ResolveManifestAsset. Every escape from the root is refused with a
 * message quoting the path with backslashes turned to slashes, while accepted paths are trimmed,
 * cleaned of . segments and doubled separators, and joined. Expected messages are written with '/'
 * and turned into this system's wording by native().
 */
#include "syncsafe/paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/path_style.h"
#include "support/matchers.h"

namespace rix::sync::syncsafe {
namespace {

using ::rix::testing::FailedWithMessage;
using ::rix::testing::Succeeded;
namespace fs = std::filesystem;

// A message as this system words it: paths are quoted with its separator,
// which quoting escapes on Windows.
std::string native(std::string_view message) {
  // With a '/' separator the message is used unchanged.
  if (fs::path::preferred_separator == '/') return std::string(message);
  std::string out;
  // Each '/' becomes two backslashes because the quoted path escapes its backslash separators;
  // "a/b" in an expected message becomes "a\\b".
  for (char c : message) out += c == '/' ? std::string("\\\\") : std::string(1, c);
  return out;
}

TEST(JoinPathUnderRoot, RefusesEveryEscape) {
  struct Case {
    const char* rel;
    const char* message;
  } cases[] = {
      {"", "empty relative path"},
      {" \t", "empty relative path"},
      {"../x", "invalid path \"../x\": path traversal is not allowed"},
      {"..\\x", "invalid path \"../x\": path traversal is not allowed"},
      {"a/../b", "invalid path \"a/../b\": path traversal is not allowed"},
      {"a\\..\\b", "invalid path \"a/../b\": path traversal is not allowed"},
      {"a..b.txt", "invalid path \"a..b.txt\": path traversal is not allowed"},
      {"..", "invalid path \"..\": path traversal is not allowed"},
      {"C:\\Windows\\x", "invalid path \"C:/Windows/x\": absolute paths are not allowed"},
      {"c:relative", "invalid path \"c:relative\": absolute paths are not allowed"},
      {"/etc/passwd", "invalid path \"/etc/passwd\": absolute paths are not allowed"},
      {"\\rooted", "invalid path \"/rooted\": absolute paths are not allowed"},
      {"\\\\server\\share\\x", "invalid path \"//server/share/x\": absolute paths are not allowed"},
      {"//server/share", "invalid path \"//server/share\": absolute paths are not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    // Any .. substring counts as traversal, even inside a name like a..b.txt, and drive letters
    // (with or without a slash), rooted paths and UNC prefixes count as absolute. Whitespace-only
    // input is reported as empty.
    EXPECT_THAT(JoinPathUnderRoot("/srv/root", c.rel), FailedWithMessage(native(c.message)));
  }
}

TEST(JoinPathUnderRoot, JoinsAndCleans) {
  EXPECT_EQ(JoinPathUnderRoot("/srv/root", "sub/file.txt"), fs::path("/srv/root/sub/file.txt"));
  // Surrounding spaces are trimmed and doubled backslashes collapse; the root's own . segment and
  // trailing separator are cleaned too.
  EXPECT_EQ(JoinPathUnderRoot("/srv/./root/", " sub\\\\file.txt "), fs::path("/srv/root/sub/file.txt"));
  EXPECT_EQ(JoinPathUnderRoot("/srv/root", "./a/./b/"), fs::path("/srv/root/a/b"));
  // A lone . resolves to the root itself.
  EXPECT_EQ(JoinPathUnderRoot("/srv/root", "."), fs::path("/srv/root"));
  // Roots that already end in a separator, and relative roots.
  EXPECT_EQ(JoinPathUnderRoot("/", "tmp/x"), fs::path("/tmp/x"));
  // A . root vanishes, so the result stays relative.
  EXPECT_EQ(JoinPathUnderRoot(".", "a/b"), fs::path("a/b"));
  EXPECT_EQ(JoinPathUnderRoot("out", "a/b"), fs::path("out/a/b"));
}

TEST(ResolveManifestAsset, PrefixesTheManifestDirectory) {
  const fs::path root = "/data/.sync";
  struct Case {
    const char* manifest;
    const char* entry;
    const char* remote;
    const char* local;
  } cases[] = {
      {"checks/manifest.json", "core.dll", "checks/core.dll", "/data/.sync/checks/core.dll"},
      {"checks/manifest.json", "checks/core.dll", "checks/core.dll", "/data/.sync/checks/core.dll"},
      {"checks\\manifest.json", "\\CHECKS\\node.dll", "CHECKS/node.dll", "/data/.sync/CHECKS/node.dll"},
      {"assets-manifest.json", "/arm64/news.dll", "arm64/news.dll", "/data/.sync/arm64/news.dll"},
      {"/nested/dir/manifest.json", "x.dll", "nested/dir/x.dll", "/data/.sync/nested/dir/x.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // The manifest's directory is prefixed unless the entry already starts with it, compared
    // without case, as CHECKS/node.dll shows. Leading separators are dropped and the entry keeps
    // its case; remote is that slash path and local is the root joined with it.
    auto asset = ResolveManifestAsset(root, c.manifest, c.entry);
    ASSERT_THAT(asset, Succeeded());
    EXPECT_EQ(asset->remote, c.remote);
    EXPECT_EQ(asset->local, platform::pathFromUtf8(c.local));
  }
  // An entry that trims to a lone separator is empty, and .. is refused with a message quoting the
  // raw entry. An absolute entry instead fails with JoinPathUnderRoot's native-separator message.
  EXPECT_THAT(ResolveManifestAsset(root, "checks/manifest.json", " / "), FailedWithMessage("empty manifest file path"));
  EXPECT_THAT(ResolveManifestAsset(root, "checks/manifest.json", " ../x "),
              FailedWithMessage("invalid manifest file path \" ../x \""));
  EXPECT_THAT(ResolveManifestAsset(root, "manifest.json", "C:/x.dll"),
              FailedWithMessage(native("invalid path \"C:/x.dll\": absolute paths are not allowed")));
}

}  // namespace
}  // namespace rix::sync::syncsafe
