// Shell links as a reader of the format sees them: every link saved here is
// read back with lnkinfo.
#include "platform/shell_links.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/matchers.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix::platform {
namespace {

namespace fs = std::filesystem;
using common::errors::Kind;
using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The value lnkinfo gives for `field` ("Local path"), none when it shows no
// such field.
std::optional<std::string> lnkField(const rix::testing::ProgramExit& info, std::string_view field) {
  const std::string label = "\t" + std::string(field);
  const size_t at = info.out.find(label);
  if (at == std::string::npos) return std::nullopt;
  const size_t value = info.out.find(": ", at) + 2;
  return info.out.substr(value, info.out.find('\n', value) - value);
}

rix::testing::ProgramExit lnkinfo(const fs::path& file) {
  return rix::testing::runProgram({"lnkinfo", file.string()}, {}, {.searchPath = true});
}

Status saveLink(const fs::path& file, std::string_view target, std::string_view workingDirectory) {
  ASSIGN_OR_RETURN(ShellLinks links, ShellLinks::open());
  ASSIGN_OR_RETURN(ShellLink link, links.create(file));
  if (!target.empty()) TRY(link.setTargetPath(target));
  if (!workingDirectory.empty()) TRY(link.setWorkingDirectory(workingDirectory));
  return link.save();
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ShellLinks, ALinkHoldsItsTargetAndWorkingDirectory) {
  const rix::testing::TempDir dir;
  const std::string deep = "/opt/" + std::string(2000, 'd');
  struct Case {
    const char* name;
    std::string target;
    std::string workingDirectory;
  } cases[] = {
      {"plain", "/opt/app/app.exe", "/opt/app"},
      {"blanks", "/opt/my app/my app.exe", "/opt/my app"},
      // Within the BMP: the packaged lnkinfo mis-decodes surrogate pairs.
      {"beyond ASCII", "/opt/\xc3\x9cn\xc3\xaf" "code \xe2\x82\xac/app.exe", "/opt/\xc3\x9cn\xc3\xaf" "code \xe2\x82\xac"},
      {"long", deep + "/app.exe", deep},
      {"target only", "/opt/app/app.exe", ""},
      {"working directory only", "", "/opt/app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / (std::string(c.name) + ".lnk");
    ASSERT_THAT(saveLink(file, c.target, c.workingDirectory), Succeeded());
    const rix::testing::ProgramExit info = lnkinfo(file);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(lnkField(info, "Local path").value_or(""), c.target);
    EXPECT_EQ(lnkField(info, "Working directory").value_or(""), c.workingDirectory);
    EXPECT_EQ(lnkField(info, "Drive type").has_value(), !c.target.empty());
  }
}

// The link is renamed into place: what was there is replaced, a symbolic
// link included, and never written through.
TEST(ShellLinks, SavingReplacesWhatIsThere) {
  const rix::testing::TempDir dir;
  const fs::path elsewhere = dir.write("elsewhere.txt", "keep");
  const fs::path file = dir.path() / "app.lnk";
  fs::create_symlink(elsewhere, file);
  ASSERT_THAT(saveLink(file, "/opt/one/one.exe", "/opt/one"), Succeeded());
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(contents(elsewhere), "keep");

  ASSERT_THAT(saveLink(file, "/opt/two/two.exe", "/opt/two"), Succeeded());
  EXPECT_EQ(lnkField(lnkinfo(file), "Local path"), "/opt/two/two.exe");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no leftovers
}

TEST(ShellLinks, RefusedPathsAndFailedSaves) {
  const rix::testing::TempDir dir;
  Result<ShellLinks> links = ShellLinks::open();
  ASSERT_THAT(links, Succeeded());
  Result<ShellLink> link = links->create(dir.path() / "app.lnk");
  ASSERT_THAT(link, Succeeded());
  EXPECT_THAT(link->setTargetPath(std::string_view("/opt/a\0b", 8)),
              FailedWithMessage("shell link path contains a NUL character"));
  EXPECT_THAT(link->setWorkingDirectory(std::string(32768, 'x')),
              FailedWithMessage("shell link path is longer than 32767 characters"));
  EXPECT_THAT(link->setWorkingDirectory(std::string(32767, 'x')), Succeeded());
  EXPECT_THAT(links->create(dir.path() / ""), FailedWith(Kind::InvalidArgument));

  Result<ShellLink> orphan = links->create(dir.path() / "missing" / "app.lnk");
  ASSERT_THAT(orphan, Succeeded());
  EXPECT_THAT(orphan->save(), FailedWith(Kind::NotFound));
  EXPECT_THAT(orphan->save(), FailedWithMessage(StartsWith("open " + (dir.path() / "missing").string())));

  // A save that cannot finish leaves no file of either name behind.
  fs::create_directory(dir.path() / "busy.lnk");
  Result<ShellLink> blocked = links->create(dir.path() / "busy.lnk");
  ASSERT_THAT(blocked, Succeeded());
  EXPECT_THAT(blocked->save(), FailedWithMessage(HasSubstr("rename")));
  EXPECT_FALSE(fs::exists(dir.path() / "busy.lnk.tmp"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "busy.lnk"));
}

}  // namespace
}  // namespace rix::platform
