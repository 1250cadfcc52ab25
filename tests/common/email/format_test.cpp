/*
 * Tests the address format check and SMTPError's reply code. ValidFormat accepts mailbox forms
 * with quoted local parts, domain literals, display names, comments and folded whitespace; it
 * judges input line by line and must finish on long pathological input.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/email/email.h"

namespace rix::common::email {
namespace {

// The NUL case passes its length so the embedded zero byte stays in the string. Non-ASCII letters
// and a second unquoted at sign are both rejected.
TEST(ValidFormat, FollowsTheMailboxGrammar) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"a@b.c", true},
      {"first.last+tag@example.com", true},
      {"Jane.Doe@Example.COM", true},
      {"\"john smith\"@example.com", true},
      {"\"a\\\"b\"@example.com", true},
      {"jane@[192.0.2.1]", true},
      {"Jane Doe <jane@example.com>", true},
      {"\"Doe, Jane\" <jane@example.com>", true},
      {"<jane@example.com>", true},
      {"jane (work) @example.com", true},
      {"jane(a (nested) comment)@example.com", true},
      {"jane@example.com (home)", true},
      {"Jane\r\n Doe <jane@example.com>", true},  // folded display name
      {"", false},
      {"plain", false},
      {"jane@", false},
      {"@example.com", false},
      {"jane@example.com.", false},
      {"jane..doe@example.com", false},
      {".jane@example.com", false},
      {"ja ne@example.com", false},
      {"jane@exa mple.com", false},
      {"a@b@c.d", false},
      {"Jane <jane@example.com", false},
      {"jane@example.com>", false},
      {"jane(unclosed@example.com", false},
      {"\"unclosed@example.com", false},
      {"jane@[1.2.3.4", false},
      {"jäne@example.com", false},
      {std::string("jane\0@example.com", 17), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ValidFormat(c.text), c.valid);
  }
}

// Any one line that is wholly an address makes the text valid.
TEST(ValidFormat, OneMatchingLineIsEnough) {
  EXPECT_TRUE(ValidFormat("not an address\njane@example.com"));
  EXPECT_TRUE(ValidFormat("jane@example.com\nnot an address"));
  EXPECT_FALSE(ValidFormat("not an address\nneither is this"));
  // No line of its own: the address must fill a line.
  EXPECT_FALSE(ValidFormat("write to jane@example.com today"));
}

// Each hostile input is unterminated or malformed and must be rejected rather than hang. A
// 30000-character local part is still accepted, so no length limit applies at that size.
TEST(ValidFormat, LongHostileInputIsDecided) {
  // Inputs that make backtracking matchers run for ages.
  const std::string nested = std::string(5000, '(') + "a@b.c";
  const std::string dots = std::string(20000, 'a') + "." + std::string(20000, '.') + "@";
  const std::string spaces = "\"" + std::string(50000, ' ') + "x";
  EXPECT_FALSE(ValidFormat(nested));
  EXPECT_FALSE(ValidFormat(dots));
  EXPECT_FALSE(ValidFormat(spaces));
  EXPECT_TRUE(ValidFormat(std::string(30000, 'a') + "@example.com"));
}

// Texts shorter than three characters give the whole text, so an empty message gives an empty
// code.
TEST(SMTPError, CodeIsTheFirstThreeCharacters) {
  struct Case {
    std::string text, code;
  } cases[] = {{"554 5.7.1 go away", "554"}, {"421", "421"}, {"42", "42"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ((SMTPError{Error(c.text)}.Code()), c.code);
  }
}

}  // namespace
}  // namespace rix::common::email
