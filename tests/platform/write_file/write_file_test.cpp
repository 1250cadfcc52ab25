/*
 * Checks a file write that becomes visible only on commit. PendingFile::create opens the pending
 * write for a target, write appends to it, and commit puts it in place of the target; a
 * PendingFile dropped without commit leaves the target as it was and no file behind. ReplaceFile
 * does the same for one string in a single call. The tests read the directory back to check that
 * no temporary is seen while a write is pending or stays after commit, and on each platform they
 * check that a replacement keeps the old file's permissions or marks, replaces through a symbolic
 * link, and names the target in every error.
 */
#include "platform/write_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/matchers.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
// <windows.h> names a function of its own so.
#undef ReplaceFile
#endif

namespace rix::platform {
namespace {

namespace fs = std::filesystem;
using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reads the file byte for byte with no newline translation; a file that cannot be opened reads as
// the empty string.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every entry is listed, hidden ones included, and the names are sorted so ElementsAre does not
// depend on the order the directory gives them in.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The names a listing shows: on Windows a temporary may be there, hidden
// (and, being marked for deletion, not to be opened for its attributes).
std::vector<std::string> shownNamesIn(const fs::path& dir) {
#ifndef _WIN32
  return namesIn(dir);
#else
  // The attributes come from the directory listing itself, so no entry is opened; that is what
  // lets a temporary already marked for deletion be listed and skipped.
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry = {};
  HANDLE find = FindFirstFileW((dir / "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = entry.cFileName;
    // Skips the "." and ".." entries and anything marked hidden, the way a pending temporary may
    // be marked.
    if (name == L"." || name == L".." || (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
    names.push_back(fs::path(name).string());
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
#endif
}

// Each test gets its own temporary directory, removed when the fixture ends.
class PendingFileTest : public ::testing::Test {
 protected:
  rix::testing::TempDir temp;
};

TEST_F(PendingFileTest, TheTargetChangesOnlyAtCommit) {
  fs::path target = temp.write("dir/file.bin", "previous");
  auto file = PendingFile::create(target);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  ASSERT_TRUE(file->write("new ").has_value());
  ASSERT_TRUE(file->write("content").has_value());
  // Two writes have been made, but before commit the target still reads as its old content.
  EXPECT_EQ(contentOf(target), "previous");
  EXPECT_THAT(shownNamesIn(target.parent_path()), ElementsAre("file.bin"));  // nothing else to be seen meanwhile

  ASSERT_TRUE(file->commit().has_value());
  EXPECT_EQ(contentOf(target), "new content");
  // namesIn also sees hidden entries, so this proves the temporary is gone after commit, not only
  // hidden.
  EXPECT_THAT(namesIn(target.parent_path()), ElementsAre("file.bin"));
  EXPECT_THAT(shownNamesIn(target.parent_path()), ElementsAre("file.bin"));
}

TEST_F(PendingFileTest, GivenUpLeavesNothingBehind) {
  fs::path target = temp.write("dir/file.bin", "previous");
  {
    auto file = PendingFile::create(target);
    ASSERT_TRUE(file.has_value());
    // The PendingFile goes out of scope right after this without commit, which is the give-up path
    // being tested.
    ASSERT_TRUE(file->write("half").has_value());
  }
  EXPECT_EQ(contentOf(target), "previous");
  {
    // The same is checked for a target that does not exist yet: dropping it must not leave new.bin
    // or a temporary behind.
    auto fresh = PendingFile::create(temp.path() / "dir" / "new.bin");
    ASSERT_TRUE(fresh.has_value());
  }
  EXPECT_THAT(namesIn(target.parent_path()), ElementsAre("file.bin"));
}

#ifndef _WIN32
TEST_F(PendingFileTest, PermissionBitsOfTheReplacedFileStay) {
  fs::path target = temp.write("script.sh", "old");
  // Mode 0750 is set on purpose so that owner execute and group bits are present and can be seen
  // to stay.
  fs::permissions(target, fs::perms(0750));
  ASSERT_TRUE(ReplaceFile(target, "new").has_value());
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0750));

  // A new file gets what any new file gets; never the execute bits.
  fs::path created = temp.path() / "created.txt";
  ASSERT_TRUE(ReplaceFile(created, "x").has_value());
  // Only the execute bits and owner write are checked, because the rest of a new file's mode
  // depends on the umask.
  EXPECT_EQ(fs::status(created).permissions() & fs::perms(0111), fs::perms::none);
  EXPECT_NE(fs::status(created).permissions() & fs::perms::owner_write, fs::perms::none);
}
#else
// The read-only, hidden and system marks are what a file here has for
// permission bits.
TEST_F(PendingFileTest, MarksOfTheReplacedFileStay) {
  constexpr DWORD kMarks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  fs::path target = temp.write("settings.json", "old");
  // The target is made read-only and hidden before it is replaced, so the marks being kept is seen
  // after the new content is in.
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), kMarks));
  ASSERT_TRUE(ReplaceFile(target, "new").has_value());
  EXPECT_EQ(contentOf(target), "new");
  EXPECT_EQ(GetFileAttributesW(target.c_str()) & kMarks, kMarks);
  // Only the target remains; the hidden temporary is gone too, since namesIn lists hidden entries.
  EXPECT_THAT(namesIn(temp.path()), ElementsAre("settings.json"));

  // A new file is neither read-only nor hidden, as the temporary was.
  fs::path created = temp.path() / "created.txt";
  ASSERT_TRUE(ReplaceFile(created, "x").has_value());
  EXPECT_EQ(GetFileAttributesW(created.c_str()) & kMarks, 0u);
  // Clears the marks again before the temporary directory is removed at the end of the test.
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A replacement does not wait for readers of the old content, who keep it
// (the rename of Windows 10 1809 and later).
TEST_F(PendingFileTest, AFileOpenForReadingIsReplaced) {
  fs::path target = temp.write("feed.xml", "old");
  // The reader shares read, write and delete access, which is what allows the name to be replaced
  // while this handle stays open.
  HANDLE reader = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const Status replaced = ReplaceFile(target, "new");
  char old[8] = {};
  DWORD n = 0;
  ::ReadFile(reader, old, sizeof old, &n, nullptr);
  CloseHandle(reader);
  // Checked only after the handle is closed, so an early return from this ASSERT cannot leave the
  // reader open.
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
  EXPECT_EQ(std::string(old, n), "old");
  EXPECT_EQ(contentOf(target), "new");
}
#endif

#ifndef _WIN32
TEST_F(PendingFileTest, ALinkIsFollowedToTheFileItNames) {
  fs::path real = temp.write("real.txt", "old");
  fs::path link = temp.path() / "link.txt";
  fs::create_symlink(real, link);
  ASSERT_TRUE(ReplaceFile(link, "through the link").has_value());
  // symlink_status looks at the link itself: it must still be a link, so the new content went to
  // the file it points at.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(contentOf(real), "through the link");
}
#else
TEST_F(PendingFileTest, ALinkIsFollowedToTheFileItNames) {
  fs::path real = temp.write("real.txt", "old");
  fs::path link = temp.path() / "link.txt";
  DWORD flags = 0;
  // Skips when the volume has no reparse points or the link cannot be created, for example without
  // developer mode or the needed privilege.
  if (!GetVolumeInformationW((temp.path().root_path()).c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
      !(flags & FILE_SUPPORTS_REPARSE_POINTS) ||
      !CreateSymbolicLinkW(link.c_str(), real.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no symbolic links here (developer mode or the privilege is needed)";
  }
  ASSERT_TRUE(ReplaceFile(link, "through the link").has_value());
  // The link's own attributes are read, so a set reparse flag shows the link was left a link.
  EXPECT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(contentOf(real), "through the link");
}
#endif

TEST_F(PendingFileTest, ErrorsNameTheTarget) {
  fs::path missing = temp.path() / "no" / "such" / "file";
  // A missing parent directory makes create itself fail, before anything is written.
  EXPECT_THAT(PendingFile::create(missing), FailedWith(common::errors::Kind::NotFound));
#ifndef _WIN32
  // On POSIX the whole message is fixed; on Windows only its start is checked, because the
  // system's error text varies.
  EXPECT_THAT(ReplaceFile(missing, "x"), FailedWithMessage("open " + missing.string() + ": no such file or directory"));
#else
  EXPECT_THAT(ReplaceFile(missing, "x"), FailedWithMessage(StartsWith("open " + missing.string() + ": ")));
#endif

  fs::create_directories(temp.path() / "occupied");
  // A directory standing at the target's name cannot be replaced, and the error must name that
  // path.
  EXPECT_THAT(ReplaceFile(temp.path() / "occupied", "x"), FailedWithMessage(HasSubstr((temp.path() / "occupied").string())));
  // The failed replacement left no temporary next to the directory.
  EXPECT_THAT(namesIn(temp.path()), ElementsAre("occupied"));
}

}  // namespace
}  // namespace rix::platform
