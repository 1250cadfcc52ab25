// Shell links as a reader of the format sees them: every link saved here is
// read back, with lnkinfo on this system and with the shell's own link
// object on Windows.
#include "platform/shell_links.h"

#ifdef _WIN32
#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/path_style.h"
#include "support/matchers.h"
#include "support/temp_dir.h"
#ifdef _WIN32
#include "platform/win32/com_ref.h"
#include "platform/win32/wide.h"
#else
#include "support/subprocess.h"
#endif

namespace rix::platform {
namespace {

namespace fs = std::filesystem;
using common::errors::Kind;
using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;
using ::testing::HasSubstr;
using ::testing::StartsWith;

#ifdef _WIN32
// What a link holds, as the shell reads it; none when it cannot be read.
struct LinkFields {
  // Read back with SLGP_RAWPATH, so environment variables are not expanded; compared with
  // equivalent, not equality, because the shell may spell it differently.
  fs::path target;
  // Converted to narrow text with win32::narrow, the same form saveLink was given, so the two
  // compare directly.
  std::string workingDirectory;
};

// COM is entered for each call. Leave uninitializes only when CoInitializeEx succeeded, so a
// thread already in another apartment mode is left alone. The ComRefs are declared after it, so
// they are released before CoUninitialize runs.
std::optional<LinkFields> readLink(const fs::path& file) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  struct Leave {
    bool entered;
    ~Leave() {
      if (entered) CoUninitialize();
    }
  } leave{SUCCEEDED(init)};
  win32::ComRef<IShellLinkW> link;
  win32::ComRef<IPersistFile> persist;
  // Any failure to create the shell link object, get its IPersistFile or load the file gives
  // nullopt, which the tests take as an unreadable link.
  if (FAILED(CoCreateInstance(__uuidof(::ShellLink), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW),
                              link.putVoid())) ||
      FAILED(link->QueryInterface(__uuidof(IPersistFile), persist.putVoid())) ||
      FAILED(persist->Load(file.c_str(), STGM_READ))) {
    return std::nullopt;
  }
  // Each buffer holds 32768 wide characters, the longest path the shell link checks allow (32767)
  // plus its terminator.
  std::wstring target(32768, L'\0');
  std::wstring directory(32768, L'\0');
  if (FAILED(link->GetPath(target.data(), static_cast<int>(target.size()), nullptr, SLGP_RAWPATH)) ||
      FAILED(link->GetWorkingDirectory(directory.data(), static_cast<int>(directory.size())))) {
    return std::nullopt;
  }
  // The buffers start out all NUL, so find always returns a position; cutting there removes the
  // unused tail.
  target.resize(target.find(L'\0'));
  directory.resize(directory.find(L'\0'));
  return LinkFields{fs::path(target), win32::narrow(directory)};
}

// Turns a native wide path into the narrow text that saveLink takes and that working directories
// are compared as.
std::string text(const fs::path& path) { return win32::narrow(path.native()); }
#else
// The value lnkinfo gives for `field` ("Local path"), none when it shows no
// such field.
std::optional<std::string> lnkField(const rix::testing::ProgramExit& info, std::string_view field) {
  // The leading tab matches only a field label at the start of an indented line, not the same
  // words inside a value.
  const std::string label = "\t" + std::string(field);
  const size_t at = info.out.find(label);
  if (at == std::string::npos) return std::nullopt;
  // The value begins two characters past the first ": " after the label and runs to the end of
  // that line; for "\tLocal path : /opt/app/app.exe\n" it gives "/opt/app/app.exe".
  const size_t value = info.out.find(": ", at) + 2;
  return info.out.substr(value, info.out.find('\n', value) - value);
}

rix::testing::ProgramExit lnkinfo(const fs::path& file) {
  // lnkinfo is found on PATH; the result holds its exit status and its standard output and error
  // apart.
  return rix::testing::runProgram({"lnkinfo", file.string()}, {}, {.searchPath = true});
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif

// An empty target or working directory means that field is never set at all, rather than set to
// empty. Any failure to open, create, set or save is returned as is.
Status saveLink(const fs::path& file, std::string_view target, std::string_view workingDirectory) {
  ASSIGN_OR_RETURN(ShellLinks links, ShellLinks::open());
  ASSIGN_OR_RETURN(ShellLink link, links.create(file));
  if (!target.empty()) TRY(link.setTargetPath(target));
  if (!workingDirectory.empty()) TRY(link.setWorkingDirectory(workingDirectory));
  return link.save();
}

#ifdef _WIN32
// The targets exist: the shell resolves a target when it is set and may
// give it back in another spelling of the same file.
TEST(ShellLinks, ALinkHoldsItsTargetAndWorkingDirectory) {
  const rix::testing::TempDir dir;
  struct Case {
    const char* name;
    std::wstring folder;  // below the temporary directory; empty: no working directory
    bool target;
  } cases[] = {
      {"plain", L"app", true},
      {"blanks", L"my app", true},
      // Within the BMP: Wine's link object turns a target's surrogate pairs
      // into question marks.
      {"beyond ASCII", L"\u00dcn\u00efcode \u20ac", true},
      {"target only", L"", true},
      {"working directory only", L"only", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case with no working directory still needs a folder for its program, so it uses "bare".
    const fs::path folder = dir.path() / (c.folder.empty() ? fs::path(L"bare") : fs::path(c.folder));
    fs::create_directories(folder);
    const fs::path program = folder / L"app.exe";
    // A one-byte file is enough for the target to exist and resolve.
    std::ofstream(program).put('x');
    const fs::path file = dir.path() / platform::pathFromUtf8(std::string(c.name) + ".lnk");
    // The working-directory-only case passes an empty target, so no target is set.
    ASSERT_THAT(saveLink(file, c.target ? text(program) : "", c.folder.empty() ? "" : text(folder)), Succeeded());
    const std::optional<LinkFields> link = readLink(file);
    ASSERT_TRUE(link.has_value());
    if (c.target) {
      std::error_code ec;
      // The error_code form keeps equivalent from throwing; a target that cannot be resolved
      // simply compares unequal.
      EXPECT_TRUE(fs::equivalent(link->target, program, ec)) << text(link->target);
    } else {
      // No target was set, so the shell must give back an empty path.
      EXPECT_EQ(link->target, fs::path());
    }
    EXPECT_EQ(link->workingDirectory, c.folder.empty() ? "" : text(folder));
  }
}
#else
TEST(ShellLinks, ALinkHoldsItsTargetAndWorkingDirectory) {
  const rix::testing::TempDir dir;
  // A path of over 2000 characters, well past MAX_PATH, which this test runs only where lnkinfo
  // reads the file, not on Windows.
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
    const fs::path file = dir.path() / platform::pathFromUtf8(std::string(c.name) + ".lnk");
    ASSERT_THAT(saveLink(file, c.target, c.workingDirectory), Succeeded());
    const rix::testing::ProgramExit info = lnkinfo(file);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(lnkField(info, "Local path").value_or(""), c.target);
    EXPECT_EQ(lnkField(info, "Working directory").value_or(""), c.workingDirectory);
    // The test expects lnkinfo to show a drive type exactly when a target was set.
    EXPECT_EQ(lnkField(info, "Drive type").has_value(), !c.target.empty());
  }
}
#endif

#ifdef _WIN32
TEST(ShellLinks, SavingReplacesWhatIsThere) {
  const rix::testing::TempDir dir;
  const fs::path one = dir.write("one/one.exe", "1");
  const fs::path two = dir.write("two/two.exe", "2");
  const fs::path file = dir.path() / "app.lnk";
  ASSERT_THAT(saveLink(file, text(one), text(one.parent_path())), Succeeded());
  ASSERT_THAT(saveLink(file, text(two), text(two.parent_path())), Succeeded());
  const std::optional<LinkFields> link = readLink(file);
  ASSERT_TRUE(link.has_value());
  std::error_code ec;
  EXPECT_TRUE(fs::equivalent(link->target, two, ec)) << text(link->target);
  EXPECT_EQ(link->workingDirectory, text(two.parent_path()));
  // Three entries: the folders one and two plus app.lnk, so no temporary was left by either save.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);  // no leftovers
}
#else
// The link is renamed into place: what was there is replaced, a symbolic
// link included, and never written through.
TEST(ShellLinks, SavingReplacesWhatIsThere) {
  const rix::testing::TempDir dir;
  const fs::path elsewhere = dir.write("elsewhere.txt", "keep");
  const fs::path file = dir.path() / "app.lnk";
  // The link's name starts out as a symbolic link to a file whose content must survive the save.
  fs::create_symlink(elsewhere, file);
  ASSERT_THAT(saveLink(file, "/opt/one/one.exe", "/opt/one"), Succeeded());
  // After the save the name holds a regular file of its own, and the file it pointed at still
  // reads "keep".
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(contents(elsewhere), "keep");

  ASSERT_THAT(saveLink(file, "/opt/two/two.exe", "/opt/two"), Succeeded());
  EXPECT_EQ(lnkField(lnkinfo(file), "Local path"), "/opt/two/two.exe");
  // Two entries: elsewhere.txt and app.lnk, so neither save left a temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no leftovers
}
#endif

TEST(ShellLinks, RefusedPathsAndFailedSaves) {
  const rix::testing::TempDir dir;
  Result<ShellLinks> links = ShellLinks::open();
  ASSERT_THAT(links, Succeeded());
  Result<ShellLink> link = links->create(dir.path() / "app.lnk");
  ASSERT_THAT(link, Succeeded());
  // The length is given explicitly so the string_view keeps the embedded NUL; built from the
  // literal alone it would stop at the NUL.
  EXPECT_THAT(link->setTargetPath(std::string_view("/opt/a\0b", 8)),
              FailedWithMessage("shell link path contains a NUL character"));
  // 32768 characters is refused and 32767 accepted, which pins the limit exactly at its boundary.
  EXPECT_THAT(link->setWorkingDirectory(std::string(32768, 'x')),
              FailedWithMessage("shell link path is longer than 32767 characters"));
  EXPECT_THAT(link->setWorkingDirectory(std::string(32767, 'x')), Succeeded());
  // A path ending in a separator names no file, which create refuses at once.
  EXPECT_THAT(links->create(dir.path() / ""), FailedWith(Kind::InvalidArgument));

  // create does not look at the disk; a missing parent directory shows only when save runs, as
  // NotFound.
  Result<ShellLink> orphan = links->create(dir.path() / "missing" / "app.lnk");
  ASSERT_THAT(orphan, Succeeded());
  EXPECT_THAT(orphan->save(), FailedWith(Kind::NotFound));
#ifdef _WIN32
  // save is called a second time here and fails the same way again. On Windows the message names
  // the link file after "save"; elsewhere it names the missing directory after "open".
  EXPECT_THAT(orphan->save(), FailedWithMessage(StartsWith("save " + text(dir.path() / "missing" / "app.lnk"))));
#else
  EXPECT_THAT(orphan->save(), FailedWithMessage(StartsWith("open " + (dir.path() / "missing").string())));
#endif

  // A save that cannot finish leaves no file of either name behind.
  fs::create_directory(dir.path() / "busy.lnk");
  // A directory already holds the name, so create succeeds and only the final step of save can
  // fail.
  Result<ShellLink> blocked = links->create(dir.path() / "busy.lnk");
  ASSERT_THAT(blocked, Succeeded());
#ifdef _WIN32
  EXPECT_THAT(blocked->save(), FailedWithMessage(StartsWith("save " + text(dir.path() / "busy.lnk"))));
#else
  // Elsewhere the failure is in renaming the temporary over the directory, and the message says
  // so.
  EXPECT_THAT(blocked->save(), FailedWithMessage(HasSubstr("rename")));
#endif
  // The temporary, named after the link with ".tmp" appended, must be removed after the failed
  // save.
  EXPECT_FALSE(fs::exists(dir.path() / "busy.lnk.tmp"));
  // The directory standing at the link's name is left untouched.
  EXPECT_TRUE(fs::is_directory(dir.path() / "busy.lnk"));
}

}  // namespace
}  // namespace rix::platform
