/*
 * Tests the helpers behind the download cache and saved files: URL and ETag normalisation, cache
 * file naming, the name a download is saved under, and a status error that survives wrapping. Each
 * test compares exact strings, so any change of spelling shows up as a failed equality.
 */
#include "common/http/normalize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/http/save.h"
#include "common/http/status_error.h"
#include "support/matchers.h"

namespace rix::common::http {
namespace {

using rix::testing::FailedWithMessage;
using ::testing::HasSubstr;

TEST(NormalizeURL, OneSpellingPerResource) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"  HTTP://Example.COM//a//b/#frag ", "http://example.com/a/b"},
      {"http://example.com/a/b", "http://example.com/a/b"},
      {"http://example.com", "http://example.com"},
      {"http://example.com/", "http://example.com/"},
      {"http://example.com///", "http://example.com/"},
      {"https://h/dir/?q=1//x#f", "https://h/dir?q=1//x"},
      {"https://user:pw@H:8443/a", "https://user:pw@h:8443/a"},
      {"http://[::1]:80/x/", "http://[::1]:80/x"},
      {"http://h/a%2Fb/", "http://h/a%2Fb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = normalizeURL(c.in);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.want);
    // Normalising an already normalised URL must give it back unchanged, so one resource keeps one
    // cache key however often it is normalised.
    EXPECT_EQ(normalizeURL(*got).value(), *got);  // stable
  }
}

TEST(NormalizeURL, RejectsWhatDoesNotParse) {
  EXPECT_THAT(normalizeURL("http://exa mple.com/"), FailedWithMessage(HasSubstr("parse \"http://exa mple.com/\"")));
  EXPECT_THAT(normalizeURL("http://[::1/"), FailedWithMessage(HasSubstr("parse")));
}

TEST(NormalizeEtag, StripsWeakMarkerAndQuotes) {
  EXPECT_EQ(normalizeEtag(" W/\"abc\" "), "abc");
  // Doubled quotes on both sides are all stripped, not just one pair.
  EXPECT_EQ(normalizeEtag("\"\"abc\"\""), "abc");
  EXPECT_EQ(normalizeEtag("W/ \"x-1\""), "x-1");
  EXPECT_EQ(normalizeEtag("plain"), "plain");
  EXPECT_EQ(normalizeEtag("  "), "");
  EXPECT_EQ(normalizeEtag("w/\"lower\""), "w/\"lower");  // only the upper-case marker is weak
}

TEST(CacheNames, EscapedUrlThenSanitisedEtag) {
  EXPECT_EQ(sanitizeFileName("a<b>c:d\"e/f\\g|h?i*j"), "a_b_c_d_e_f_g_h_i_j");
  EXPECT_EQ(sanitizeFileName(""), "unknown");
  // The URL part escapes reserved characters, its own underscore too (a_b becomes a_5Fb), while =
  // is kept. Two underscores then separate it from the ETag, whose slash becomes an underscore.
  EXPECT_EQ(cacheFileName("https://h/a_b?x=1", "e/1"), "https_3A_2F_2Fh_2Fa_5Fb_3Fx=1__e_1");
  EXPECT_EQ(cacheFilePrefix("https://h/a?x=1"), "https_3A_2F_2Fh_2Fa_3Fx=1__");
  EXPECT_EQ(legacyCacheFilePrefix("https://h/a?x=1"), "https___h_a_x=1__");
  EXPECT_TRUE(cacheFileName("http://h/f", "").starts_with(cacheFilePrefix("http://h/f")));
  // One URL's prefix is never the start of another URL's names.
  for (const char* other : {"http://h/f__x", "http://h/f_", "http://h/f/", "http://h/f:"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(cacheFileName(other, "E").starts_with(cacheFilePrefix("http://h/f")));
  }
}

TEST(SaveName, LastSegmentOfThePath) {
  EXPECT_EQ(fileNameFromURL("http://h/dir/node.zip"), "node.zip");
  EXPECT_EQ(fileNameFromURL("http://h/dir/my%20file.txt?x=1"), "my file.txt");
  EXPECT_EQ(fileNameFromURL("http://h/"), "downloaded");
  EXPECT_EQ(fileNameFromURL("http://h"), "downloaded");
  EXPECT_EQ(fileNameFromURL("http://h/dir/"), "downloaded");
  // Names that would step out of the destination directory anywhere.
  EXPECT_EQ(fileNameFromURL("http://h/a/.."), "downloaded");
  // %5C decodes to a backslash, a separator on Windows, so the name is refused even though the URL
  // path has no slash there.
  EXPECT_EQ(fileNameFromURL("http://h/a/..%5C..%5Cevil.exe"), "downloaded");
  EXPECT_EQ(fileNameFromURL("http://h/a/x%2F..%2Fy"), "downloaded");
}

TEST(HttpStatusError, TextAndCodeThroughWrapping) {
  Error e = errors::wrap("download app.dll failed", httpStatusError(404));
  EXPECT_EQ(e.message(), "download app.dll failed: HTTP 404");
  const auto* status = errors::as<HttpStatusError>(e);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->Code, 404);
  // A plain error with the same text is not an HttpStatusError; only the typed cause found through
  // the wrap carries the code.
  EXPECT_EQ(errors::as<HttpStatusError>(Error("HTTP 404")), nullptr);
}

}  // namespace
}  // namespace rix::common::http
