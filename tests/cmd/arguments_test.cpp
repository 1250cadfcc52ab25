/*
 * Table tests for two argument helpers. rewriteArguments removes the exact flag --background after
 * the program name and asks for help when nothing else is left. classifyFirstArgument sorts a
 * first argument into help, version, unknown flag or command by exact, case-sensitive match.
 */
#include "cmd/arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rix::sync::cmd {
namespace {

using ::testing::ElementsAreArray;

TEST(RewriteArguments, DropsBackgroundAfterTheProgramAndAsksForHelpWhenNothingIsLeft) {
  // background reports whether at least one exact --background was removed. Near misses such as
  // --Background, --background=1 or -background stay in the list and leave it false.
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> want;
    bool background;
  } cases[] = {
      {{}, {"--help", "--help"}, false},  // no program path at all
      {{"sync"}, {"sync", "--help"}, false},
      {{"sync", "--background"}, {"sync", "--help"}, true},
      {{"sync", "--background", "--background"}, {"sync", "--help"}, true},
      {{"--background"}, {"--background", "--help"}, false},  // element 0 is the program
      {{"sync", "news", "--background", "--since", "2020-01-01T00:00:00Z"},
       {"sync", "news", "--since", "2020-01-01T00:00:00Z"}, true},
      {{"sync", "--background", "news"}, {"sync", "news"}, true},
      {{"sync", "news", "--background"}, {"sync", "news"}, true},
      {{"sync", "--Background", "--background=1", "-background"},
       {"sync", "--Background", "--background=1", "-background"}, false},
      {{"sync", "doctor", "--json"}, {"sync", "doctor", "--json"}, false},
  };
  // SCOPED_TRACE prints the input list beside any failure, so a failing row can be picked out
  // among the cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    Arguments out = rewriteArguments(c.in);
    EXPECT_THAT(out.list, ElementsAreArray(c.want));
    EXPECT_EQ(out.background, c.background);
  }
}

TEST(ClassifyFirstArgument, ComparesExactly) {
  struct Case {
    std::string_view arg;
    FirstArgument want;
  } cases[] = {
      {"-h", FirstArgument::Help},          {"--help", FirstArgument::Help},
      {"help", FirstArgument::Help},        {"-v", FirstArgument::Version},
      {"--version", FirstArgument::Version}, {"version", FirstArgument::Version},
      {"-x", FirstArgument::UnknownFlag},   {"-", FirstArgument::UnknownFlag},
      {"--Help", FirstArgument::UnknownFlag}, {"-V", FirstArgument::UnknownFlag},
      {"--since", FirstArgument::UnknownFlag}, {"news", FirstArgument::Command},
      {"Help", FirstArgument::Command},     {"", FirstArgument::Command},
  };
  // Rows to note: an empty string is a Command, a lone dash is an UnknownFlag, and capitalised
  // Help falls to Command while --Help is an UnknownFlag.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(classifyFirstArgument(c.arg), c.want);
  }
}

}  // namespace
}  // namespace rix::sync::cmd
