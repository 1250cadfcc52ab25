// Paths travel through the tool as UTF-8 text; a name outside ASCII must
// come back from that text as the same file on both systems.
#include "platform/path_style.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/write_file.h"
#include "support/matchers.h"
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

namespace fs = std::filesystem;

TEST(PathText, AUtf8NameOutsideAsciiNamesTheSameFile) {
  rix::testing::TempDir dir;
  // "Zoë", "日本" and a letter outside the Basic Multilingual Plane.
  const fs::path file = dir.path() / fs::path(u8"Zo\u00eb \u65e5\u672c \U0001D49C.txt");
  ASSERT_THAT(WriteFile(file, "x", 0600), rix::testing::Succeeded());

  const std::string text = file.string();
  EXPECT_NE(text.find("Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac \xf0\x9d\x92\x9c"), std::string::npos) << text;
  const fs::path back = pathFromUtf8(text);
  EXPECT_EQ(back, file);
  EXPECT_TRUE(fs::exists(back));
  EXPECT_EQ(pathFromUtf8(""), fs::path());
}

}  // namespace
}  // namespace rix::platform
