#include "commands/doctor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rix::sync::commands {
namespace {

using ::testing::ElementsAreArray;

TEST(OrderChecks, CoreFirstThenByLowerCasedNameEachNameOnce) {
  struct Case {
    std::vector<std::string> files;  // in name order, as listed
    std::set<std::string> allowlist;
    std::vector<std::string> ordered, skipped;
  } cases[] = {
      {{"A.dll", "b.dll", "core.dll", "x.dll"}, {"a.dll", "b.dll", "core.dll"}, {"core.dll", "A.dll", "b.dll"}, {"x.dll"}},
      {{"CORE.DLL", "a.dll"}, {"core.dll", "a.dll"}, {"CORE.DLL", "a.dll"}, {}},
      // The first of two names that differ in case only is the one run.
      {{"Core.dll", "core.DLL", "core.dll"}, {"core.dll"}, {"Core.dll"}, {}},
      // Only ".dll" names are checks; a dot in a directory part is no extension.
      {{"core.dll.bak", "core.dllx", "notes.txt", "dir.d\\core"}, {"core.dll"}, {}, {}},
      {{"b.dll", "a.dll"}, {"core.dll"}, {}, {"b.dll", "a.dll"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    std::vector<std::string> skipped;
    EXPECT_THAT(orderChecks(c.files, c.allowlist, skipped), ElementsAreArray(c.ordered));
    EXPECT_THAT(skipped, ElementsAreArray(c.skipped));
  }
}

}  // namespace
}  // namespace rix::sync::commands
