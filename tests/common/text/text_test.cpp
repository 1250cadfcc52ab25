#include "common/text/text.h"

#include <gtest/gtest.h>

namespace rix::common::text {
namespace {

TEST(Text, TrimSpaceIsUnicodeAware) {
  EXPECT_EQ(trimSpace("  a b \t\r\n"), "a b");
  EXPECT_EQ(trimSpace("\xc2\xa0x\xe3\x80\x80"), "x");  // no-break and ideographic space
  EXPECT_EQ(trimSpace(" \xff "), "\xff");             // invalid byte is not space
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(trimSpace("\xe2\x80\x8b"), "\xe2\x80\x8b");  // zero-width space is not white space
}

TEST(Text, CaseFoldingMatchesUnicode) {
  EXPECT_TRUE(equalFold("Stra\xc3\x9f" "e", "STRASSE"));  // full folding of sharp s
  EXPECT_TRUE(equalFold("\xce\xa3\xce\xb1", "\xcf\x83\xce\x91"));
  EXPECT_FALSE(equalFold("abc", "abd"));
  EXPECT_EQ(toLower("\xc3\x84" "BC"), "\xc3\xa4" "bc");
  EXPECT_EQ(toUpper("node.exe"), "NODE.EXE");
  EXPECT_EQ(asciiLower("\xc3\x84X"), "\xc3\x84x");
}

TEST(Text, SplitKeepsEmptyParts) {
  EXPECT_EQ(split("a;;b;", ";"), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(split("", ";"), (std::vector<std::string>{""}));
  EXPECT_EQ(join({"a", "b"}, ", "), "a, b");
}

}  // namespace
}  // namespace rix::common::text
