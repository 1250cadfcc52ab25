/*
 * Checks parserVariables, which maps the build identity values used in help texts, and
 * interpolate, which replaces each ${name} with its value from a Vars map or fails on an undefined
 * name or an unclosed brace.
 */
#include "commands/vars.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build/build_config.h"
#include "support/matchers.h"

namespace rix::sync::commands {
namespace {

using ::testing::HasSubstr;
using rix::testing::FailedWithMessage;

TEST(ParserVariables, HoldTheBuildIdentity) {
  Vars vars = parserVariables();
  // The version and build time come from build_config, so this check follows whatever build is
  // under test.
  EXPECT_EQ(vars, (Vars{{"app", "rix"},
                        {"description", "Rix Sync Tool"},
                        {"aumid", "BrindleSoftware.RixWindows"},
                        {"version", std::string(build::kVersion)},
                        {"buildTime", std::string(build::kBuildTime)}}));
}

// Only the ${name} form is replaced. "$app", a lone "$" and "{app}" stay as written, and variables
// may sit right next to each other.
TEST(Interpolate, ReplacesKnownVariables) {
  Vars vars{{"app", "rix"}, {"version", "20260407"}};
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {"Upgrade ${app}.", "Upgrade rix."},
      {"${app} v${version}${app}", "rix v20260407rix"},
      {"$app and $ and {app}", "$app and $ and {app}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Result<std::string> out = interpolate(c.in, vars);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(*out, c.want);
  }
  EXPECT_THAT(interpolate("Check ${nope}.", vars), FailedWithMessage(HasSubstr("undefined variable \"nope\"")));
  EXPECT_THAT(interpolate("Check ${app", vars), FailedWithMessage(HasSubstr("unclosed")));
}

}  // namespace
}  // namespace rix::sync::commands
