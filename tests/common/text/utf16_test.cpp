/*
 * Checks that toUtf16 and fromUtf16 round-trip text through a surrogate pair and replace invalid
 * input with U+FFFD.
 */
#include "common/text/utf16.h"

#include <gtest/gtest.h>

namespace rix::common::text {
namespace {

TEST(Utf16, RoundTripsEveryPlane) {
  const std::string text = "a\xc3\xa9\xe2\x98\x83\xf0\x9f\x98\x80";  // a, e-acute, snowman, emoji
  EXPECT_EQ(toUtf16(text), (std::u16string{u'a', 0x00E9, 0x2603, 0xD83D, 0xDE00}));
  EXPECT_EQ(fromUtf16(toUtf16(text)), text);
  // An embedded NUL survives, so lengths are not taken from C strings.
  EXPECT_EQ(fromUtf16(std::u16string(1, u'\0')), std::string(1, '\0'));
}

TEST(Utf16, BrokenInputBecomesReplacementCharacters) {
  EXPECT_EQ(toUtf16("a\xff" "b"), (std::u16string{u'a', 0xFFFD, u'b'}));
  EXPECT_EQ(fromUtf16(std::u16string{0xD800, u'x'}), "\xef\xbf\xbdx");  // lone high surrogate
  EXPECT_EQ(fromUtf16(std::u16string{0xDC00}), "\xef\xbf\xbd");        // lone low surrogate
}

}  // namespace
}  // namespace rix::common::text
