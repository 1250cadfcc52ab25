/*
 * Tests how ExpandReferences replaces variable references in percent and dollar forms, using a
 * fixed lookup, and how Getenv refuses names that no variable can have.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/scoped_env.h"

namespace rix::platform {
namespace {

// A fixed environment, so the rules are tested without touching the process's.
std::optional<std::string> fixed(std::string_view name) {
  // The transparent comparator std::less<> lets find take the string_view as it is; EMPTY tells a
  // set but empty value from an unset one, and "A B" shows that a name may hold a space.
  static const std::map<std::string, std::string, std::less<>> vars = {
      {"A", "1"}, {"EMPTY", ""}, {"DIR", "/opt/x"}, {"A B", "spaced"}};
  if (auto it = vars.find(name); it != vars.end()) return it->second;
  return std::nullopt;
}

TEST(ExpandReferences, PercentFormLeavesUnsetNamesAsWritten) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"%A%", "1"},
      {"x%EMPTY%y", "xy"},
      {"%DIR%\\bin", "/opt/x\\bin"},
      {"%NOPE%%A%", "%NOPE%1"},
      {"%NOPE%A%", "%NOPE%A%"},  // the unset reference is consumed whole
      {"%%A%", "%1"},            // "%%" names nothing
      {"%A B%", "spaced"},
      {"100%", "100%"},
      {"%", "%"},
      {"$A ${A}", "$A ${A}"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ExpandReferences(c.in, ReferenceForm::Percent, fixed), c.want);
  }
}

// Unlike the percent form, an unset name gives empty text, while a lone $, a $ before a character
// that can't start a name, an empty ${} and an unclosed ${ stay as written.
TEST(ExpandReferences, DollarFormGivesEmptyTextForUnsetNames) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"$A", "1"},       {"${A}/x", "1/x"},     {"$NOPE/x", "/x"}, {"${NOPE}", ""},
      {"$A.b", "1.b"},   {"${A B}", "spaced"},  {"$", "$"},        {"a$", "a$"},
      {"$/x", "$/x"},    {"${}", "${}"},        {"${A", "${A"},    {"%A%", "%A%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ExpandReferences(c.in, ReferenceForm::Dollar, fixed), c.want);
  }
}

TEST(Getenv, NamesNoVariableCanHaveAreNeverSet) {
  rix::testing::ScopedEnv env;
  env.set("SYNC_ENV_TEST", "value");
  EXPECT_EQ(Getenv("SYNC_ENV_TEST"), "value");
  // Cut at the NUL this would read SYNC_ENV_TEST.
  EXPECT_EQ(Getenv(std::string_view("SYNC_ENV_TEST\0X", 15)), std::nullopt);
  // Called without a lookup, ExpandReferences reads the process environment; the embedded NUL must
  // leave the whole reference as written.
  EXPECT_EQ(ExpandReferences(std::string("%SYNC_ENV_TEST\0X%", 17), ReferenceForm::Percent),
            std::string("%SYNC_ENV_TEST\0X%", 17));
  // A name that holds '=' and an empty name are never set.
  EXPECT_EQ(Getenv("SYNC_ENV_TEST=value"), std::nullopt);
  EXPECT_EQ(Getenv(""), std::nullopt);
}

}  // namespace
}  // namespace rix::platform
