// The file operations of the fs module, as worker scripts use them.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.h"
#include "worker/module/fs/copy.h"
#include "worker/module/fs/worker_script.h"

namespace rix::sync::worker::module {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;

// Reads the file's raw bytes; a file that cannot be opened reads as the empty string.
std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The permission bits a file made with `mode` gets under this process's mask.
fs::perms masked(unsigned mode) {
  // The mask can only be read by replacing it, so it is set to 0 and put back on the next line.
  // While that happens, the mask of the whole process is briefly 0.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022, mode 0644 stays 0644; with a mask of 027, it becomes 0640.
  return static_cast<fs::perms>(mode & ~mask);
}

using FilesTest = WorkerScriptTest;

TEST(UniqueFilePathTest, TriesCopyNamesInOrderThenALocalTimeStamp) {
  rix::testing::TempDir dir;
  for (const char* name : {"a.txt", "archive.tar.gz", ".profile", "noext"}) dir.write(name, "");
  // A dangling link still counts as a taken name, which is why "dangling" gets "dangling copy".
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  const struct {
    const char* name;
    const char* unique;
  } cases[] = {
      {"a.txt", "a copy.txt"},       {"archive.tar.gz", "archive.tar copy.gz"}, {".profile", " copy.profile"},
      {"noext", "noext copy"},       {"free.txt", "free.txt"},                  {"dangling", "dangling copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(uniqueFilePath(dir.path() / c.name), dir.path() / c.unique);
  }
  dir.write("a copy.txt", "");
  // Once "a copy.txt" is taken, numbering starts at 2.
  EXPECT_EQ(uniqueFilePath(dir.path() / "a.txt"), dir.path() / "a copy 2.txt");
  // Filling numbers 2 through 999 forces the fallback: a stamp of eight digits, an underscore and
  // six digits, put where the number would go.
  for (int n = 2; n <= 999; ++n) dir.write("a copy " + std::to_string(n) + ".txt", "");
  EXPECT_THAT(uniqueFilePath(dir.path() / "a.txt").filename().string(), MatchesRegex(R"(a copy [0-9]{8}_[0-9]{6}\.txt)"));
}

// Without overwrite, each copy takes the next free name: "a copy.txt", then "a copy 2.txt", and
// copying into the dst folder gives "a copy 3.txt". The string 'no' does not overwrite, and only
// `true` replaces a.txt. Naming the same file through "./" is refused, leaving the source as
// "new".
TEST_F(FilesTest, CopyingAFileTakesAFreeNameUnlessItOverwrites) {
  EXPECT_EQ(run(R"(
      import { copy, write, read, readdir } from 'fs';
      write(dir + '/src/a.txt', 'new');
      write(dir + '/dst/a.txt', 'old');
      const results = [copy(dir + '/src/a.txt', dir + '/dst/a.txt'), copy(dir + '/src/a.txt', dir + '/dst/a.txt', 'no'),
                       copy(dir + '/src/a.txt', dir + '/dst')];
      const before = read(dir + '/dst/a.txt');
      results.push(copy(dir + '/src/a.txt', dir + '/dst/a.txt', true));
      globalThis.out = [results, readdir(dir + '/dst').map(e => e.name), before, read(dir + '/dst/a.txt'),
                        attempt(() => copy(dir + '/src/a.txt', dir + '/src/./a.txt', true)), read(dir + '/src/a.txt'),
                        attempt(() => copy(dir + '/missing', dir + '/dst'))];)"),
            R"([[true,true,true,true],["a copy 2.txt","a copy 3.txt","a copy.txt","a.txt"],"old","new",)"
            R"("threw: copy ~/src/a.txt ~/src/./a.txt: source and destination are the same file","new",)"
            R"("threw: stat ~/missing: no such file or directory"])");
}

TEST_F(FilesTest, CopyingADirectoryMergesTreesAndRefusesToCopyIntoItself) {
  dir_.write("src/x.txt", "x-new");
  dir_.write("src/sub/y.txt", "y");
  dir_.write("dst/x.txt", "x-old");
  // The source is given mode 0600 so the check after the script can show that permissions carry
  // over to the copy.
  fs::permissions(dir_.path() / "src/x.txt", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(run(R"(
      import { copy, read, readdir } from 'fs';
      const listing = () => readdir(dir + '/dst', true).map(e => e.path.replace(dir, '~'));
      copy(dir + '/src', dir + '/dst');
      const merged = listing();
      copy(dir + '/src', dir + '/dst', true);
      globalThis.out = [merged, listing(), read(dir + '/dst/x.txt'), read(dir + '/dst/x copy.txt'),
                        attempt(() => copy(dir + '/src', dir + '/src/inner')),
                        attempt(() => copy(dir + '/src', dir + '/src'))];)"),
            R"([["~/dst/sub","~/dst/sub/y.txt","~/dst/x copy.txt","~/dst/x.txt"],)"
            R"(["~/dst/sub","~/dst/sub/y.txt","~/dst/x copy.txt","~/dst/x.txt"],"x-new","x-new",)"
            R"("threw: copy ~/src ~/src/inner: cannot copy a directory into itself",)"
            R"("threw: copy ~/src ~/src: cannot copy a directory into itself"])");
  // The renamed copy keeps the source's 0600 permissions.
  EXPECT_EQ(fs::status(dir_.path() / "dst/x copy.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // A copy into itself is refused before anything is created.
  EXPECT_FALSE(fs::exists(dir_.path() / "src/inner"));

  // A link back up the tree is a copy into itself too, found on the way.
  fs::create_directory_symlink("..", dir_.path() / "src/sub/up");
  EXPECT_EQ(run(R"(
      import { copy } from 'fs';
      globalThis.out = attempt(() => copy(dir + '/src', dir + '/elsewhere'));)"),
            R"("threw: copy ~/src/sub/up ~/elsewhere/sub/up: cannot copy a directory into itself")");
}

// A directory on another file system than the temporary directory, where
// the machine has one.
class OtherFileSystem {
 public:
  // The path stays empty unless /dev/shm exists and lies on a different device from `here`, so
  // callers must check for an empty path.
  explicit OtherFileSystem(const fs::path& here) {
    std::string tmpl = "/dev/shm/sync-fs-test-XXXXXX";
    struct stat a = {}, b = {};
    if (::stat("/dev/shm", &a) != 0 || ::stat(here.c_str(), &b) != 0 || a.st_dev == b.st_dev) return;
    // mkdtemp fills in the XXXXXX in place, so `tmpl` then holds the created directory's name.
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~OtherFileSystem() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST_F(FilesTest, MovingAcrossFileSystemsCopiesThenRemoves) {
  OtherFileSystem other(dir_.path());
  // Without a second file system the test skips, and the refused-rename test below still exercises
  // the copy path.
  if (other.path().empty()) GTEST_SKIP() << "no second file system (the refused rename below covers the copy)";
  dir_.write("tree/a.txt", "a");
  dir_.write("tree/sub/b.txt", "b");
  EXPECT_EQ(run(R"(
      import { move, exists, read } from 'fs';
      globalThis.out = [move(dir + '/tree', other + '/tree'), exists(dir + '/tree'), read(other + '/tree/sub/b.txt'),
                        move(other + '/tree/a.txt', dir + '/a.txt'), exists(other + '/tree/a.txt'), read(dir + '/a.txt')];)",
                {{"other", other.path().string()}}),
            R"([true,false,"b",true,false,"a"])");
}

// Moving onto an existing non-empty directory merges the trees. two/a.txt is replaced by one's
// version ("from one"), c.txt is kept, and one is removed. A move into itself is refused by the
// copy step and leaves two intact.
TEST_F(FilesTest, AMoveTheRenameRefusesMergesAndRemovesTheSource) {
  dir_.write("one/a.txt", "from one");
  dir_.write("one/sub/b.txt", "b");
  dir_.write("two/a.txt", "from two");
  dir_.write("two/c.txt", "c");
  EXPECT_EQ(run(R"(
      import { move, exists, readdir, read } from 'fs';
      globalThis.out = [move(dir + '/one', dir + '/two'), exists(dir + '/one'),
                        readdir(dir + '/two', true).map(e => e.name), read(dir + '/two/a.txt'),
                        attempt(() => move(dir + '/two', dir + '/two/inside')), exists(dir + '/two/c.txt')];)"),
            R"([true,false,["a.txt","c.txt","sub","b.txt"],"from one",)"
            R"("threw: copy ~/two ~/two/inside: cannot copy a directory into itself",true])");
}

// False or 0 makes mkdir non-recursive, so a missing parent or an existing directory throws. The
// default and 'yes' create parents and return true even when the path already exists. exists
// follows links, so a dangling link reports false. Removing a missing path still returns true.
TEST_F(FilesTest, RemoveMkdirAndExists) {
  fs::create_symlink(dir_.path() / "gone", dir_.path() / "dangling");
  EXPECT_EQ(run(R"(
      import { mkdir, exists, remove, write } from 'fs';
      globalThis.out = [attempt(() => mkdir(dir + '/p/q', false)), mkdir(dir + '/p/q'), mkdir(dir + '/p/q', 'yes'),
                        attempt(() => mkdir(dir + '/p/q', 0)), mkdir(dir + '/p/r', false),
                        exists(dir + '/p/q'), exists(dir + '/dangling'), exists(dir + '/nothing'),
                        write(dir + '/p/q/f', 'x'), remove(dir + '/p'), exists(dir + '/p'), remove(dir + '/p')];)"),
            R"(["threw: mkdir ~/p/q: no such file or directory",true,true,"threw: mkdir ~/p/q: file exists",true,)"
            R"(true,false,false,true,true,false,true])");
}

// write creates missing parent directories and replaces the old content entirely, so 42 leaves
// just "42". A failed read carries kind "NotFound" and code 2. Reading a directory opens fine but
// fails at the read.
TEST_F(FilesTest, ReadAndWriteText) {
  EXPECT_EQ(run(R"(
      import { read, write } from 'fs';
      const f = dir + '/w/deep/f.txt';
      let kind;
      try { read(dir + '/none'); } catch (e) { kind = [e.kind, e.code]; }
      globalThis.out = [write(f, 'a longer first text'), write(f, 42), read(f), write(dir + '/u.txt', 'h\u00e9llo \u20ac'),
                        read(dir + '/u.txt'), attempt(() => write(f)), attempt(() => write()),
                        attempt(() => read(dir + '/none')), kind, attempt(() => read(dir + '/w'))];)"),
            R"([true,true,"42",true,"héllo €","threw: missing data argument","threw: missing argument",)"
            R"("threw: open ~/none: no such file or directory",["NotFound",2],)"
            R"("threw: read ~/w: is a directory"])");
  // Text is written as UTF-8.
  EXPECT_EQ(contentOf(dir_.path() / "u.txt"), "h\xc3\xa9llo \xe2\x82\xac");
  // New files get 0644 and created directories 0755, each reduced by the mask.
  EXPECT_EQ(fs::status(dir_.path() / "w/deep/f.txt").permissions(), masked(0644));
  EXPECT_EQ(fs::status(dir_.path() / "w/deep").permissions(), masked(0755));
}

// Rejected modes include '0' (mode zero), non-digits, negatives, hex, the empty string, the
// twelve-nine overflow and undefined. ' 0640 ' is trimmed and read as octal because of its leading
// zero. The number 292 is octal 0444. chown returns true even when called with no arguments.
TEST_F(FilesTest, ChmodReadsOctalAfterALeadingZeroAndRefusesModeZero) {
  dir_.write("m.txt", "x");
  dir_.write("n.txt", "x");
  EXPECT_EQ(run(R"(
      import { chmod, chown } from 'fs';
      const f = dir + '/m.txt';
      globalThis.out = [['0', 'abc', '-1', '0x1f', '', '9'.repeat(12), undefined].map(m => attempt(() => chmod(f, m))),
                        attempt(() => chmod(f)), attempt(() => chmod(dir + '/none', 420)), chown(f, 0, 0), chown(),
                        chmod(dir + '/n.txt', ' 0640 '), chmod(f, 292)];)"),
            R"([["threw: invalid mode value","threw: invalid mode value","threw: invalid mode value",)"
            R"("threw: invalid mode value","threw: invalid mode value","threw: invalid mode value",)"
            R"("threw: invalid mode value"],"threw: missing mode argument",)"
            R"("threw: chmod ~/none: no such file or directory",true,true,true,true])");
  EXPECT_EQ(fs::status(dir_.path() / "m.txt").permissions(),
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(fs::status(dir_.path() / "n.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The link type is case-insensitive, so 'HARD' makes a hard link. Linking into an existing
// directory uses the target's own name, and an existing link name moves on to "soft copy". The
// system refuses a hard link to a directory. readdir reports every link as a file, including the
// one to a directory, because it describes the link itself rather than its target.
TEST_F(FilesTest, SymlinkKinds) {
  fs::create_directory(dir_.path() / "target-dir");
  dir_.write("target.txt", "t");
  fs::create_directory(dir_.path() / "links");
  EXPECT_EQ(run(R"(
      import { symlink, readdir } from 'fs';
      const t = dir + '/target.txt', links = dir + '/links';
      globalThis.out = [symlink(dir + '/target-dir', links + '/junction'), symlink(t, links + '/soft'),
                        symlink(t, links + '/hard', 'HARD'), symlink(t, links), symlink(t, links + '/soft'),
                        symlink(dir + '/target-dir/', links + '/soft-dir', 'soft'),
                        attempt(() => symlink(dir + '/missing', links + '/m')),
                        attempt(() => symlink(dir + '/target-dir', links + '/h2', 'hard')),
                        readdir(links).map(e => [e.name, e.isDirectory, e.isFile])];)"),
            R"([true,true,true,true,true,true,"threw: lstat ~/missing: no such file or directory",)"
            R"("threw: link ~/target-dir ~/links/h2: operation not permitted",)"
            R"([["hard",false,true],["junction",false,true],["soft",false,true],["soft copy",false,true],)"
            R"(["soft-dir",false,true],["target.txt",false,true]]])");
  const fs::path links = dir_.path() / "links";
  EXPECT_EQ(fs::read_symlink(links / "junction"), dir_.path() / "target-dir");
  EXPECT_TRUE(fs::is_directory(links / "junction"));
  EXPECT_EQ(fs::read_symlink(links / "soft"), dir_.path() / "target.txt");
  EXPECT_EQ(fs::read_symlink(links / "soft copy"), dir_.path() / "target.txt");
  EXPECT_EQ(fs::read_symlink(links / "target.txt"), dir_.path() / "target.txt");
  EXPECT_FALSE(fs::is_symlink(links / "hard"));
  // Two links to one file: the original and links/hard.
  EXPECT_EQ(fs::hard_link_count(dir_.path() / "target.txt"), 2u);
}

// Names sort bytewise, so "A.txt" comes before "a". A recursive listing puts each directory's
// children right after it. The string 'true' turns on recursion, and "./" and a trailing slash are
// dropped from paths. Directories report size 0. The link is not entered, and its size is the
// length of its target path.
TEST_F(FilesTest, ReaddirListsByNameDepthFirst) {
  dir_.write("tree/b.txt", "bbb");
  dir_.write("tree/A.txt", "");
  dir_.write("tree/a/z.txt", "z");
  fs::create_directories(dir_.path() / "tree/a/c");
  fs::create_directory_symlink(dir_.path() / "tree/a", dir_.path() / "tree/link");
  EXPECT_EQ(run(R"(
      import { readdir } from 'fs';
      const show = (list) => list.map(e => [e.name, e.path.replace(dir, '~'), e.isDirectory, e.isFile, e.size]);
      globalThis.out = [show(readdir(dir + '/tree')).map(e => e[0]), show(readdir(dir + '/./tree/', 'true')),
                        attempt(() => readdir(dir + '/missing'))];)"),
            R"([["A.txt","a","b.txt","link"],[["A.txt","~/tree/A.txt",false,true,0],["a","~/tree/a",true,false,0],)"
            R"(["c","~/tree/a/c",true,false,0],["z.txt","~/tree/a/z.txt",false,true,1],)"
            R"(["b.txt","~/tree/b.txt",false,true,3],)"
            R"(["link","~/tree/link",false,true,)" +
                std::to_string((dir_.path() / "tree/a").string().size()) +
                R"(]],"threw: open ~/missing: no such file or directory"])");
}

}  // namespace
}  // namespace rix::sync::worker::module
