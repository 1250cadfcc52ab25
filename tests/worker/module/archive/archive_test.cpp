// Packing and unpacking through the fs module, as worker scripts use them.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "worker/module/fs/worker_script.h"

namespace rix::sync::worker::module {
namespace {

namespace fs = std::filesystem;

using rix::testing::contentOf;

// A tree as "path: kind, permission bits, content" per item, links not
// followed.
std::map<std::string, std::string> treeOf(const fs::path& root) {
  // Keyed by relative path, so two trees compare equal no matter in what order the walk visits
  // them; symbolic links are neither followed nor descended into.
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const fs::file_status st = fs::symlink_status(e.path());
    // symlink_status keeps a link to a file from counting as a file.
    const std::string kind = fs::is_directory(st) ? "dir" : fs::is_symlink(st) ? "link" : "file";
    const std::string content =
        kind == "file" ? contentOf(e.path()) : kind == "link" ? fs::read_symlink(e.path()).string() : "";
    tree[e.path().lexically_relative(root).generic_string()] =
        fmt::format("{} {:o} {}", kind, static_cast<unsigned>(st.permissions()), content);
  }
  return tree;
}

// The names and compression methods of a ZIP's central directory.
std::vector<std::pair<std::string, int>> centralDirectory(const fs::path& zip) {
  // Finds each ZIP central directory header by its signature; in its fixed 46-byte part, the
  // little-endian field at offset 10 is the compression method and the one at 28 is the name
  // length, with the name right after.
  const std::string data = contentOf(zip);
  const auto u16 = [&](size_t at) { return static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1]) << 8; };
  std::vector<std::pair<std::string, int>> entries;
  for (size_t at = data.find("PK\x01\x02"); at != std::string::npos && at + 46 <= data.size();
       at = data.find("PK\x01\x02", at + 46)) {
    entries.emplace_back(data.substr(at + 46, static_cast<size_t>(u16(at + 28))), u16(at + 10));
  }
  return entries;
}

using ArchiveTest = WorkerScriptTest;

// Walk order puts "sub/" and its contents before "sub.txt", although '.' sorts before '/';
// directories get their own entries ending in '/', and method 0 means stored without compression.
TEST_F(ArchiveTest, ZipEntriesAreStoredInWalkOrder) {
  dir_.write("src/a.txt", "a");
  dir_.write("src/sub/b.txt", "b");
  dir_.write("src/sub.txt", "c");
  EXPECT_EQ(run(R"(
      import { archive } from 'fs';
      globalThis.out = archive(dir + '/src', dir + '/out.zip');)"),
            "true");
  EXPECT_EQ(centralDirectory(dir_.path() / "out.zip"),
            (std::vector<std::pair<std::string, int>>{{"a.txt", 0}, {"sub/", 0}, {"sub/b.txt", 0}, {"sub.txt", 0}}));
}

TEST_F(ArchiveTest, WhatIsPackedUnpacksToTheSameTree) {
  // Every byte value, a file over 300 KiB, an empty file, a deep path, a name beyond ASCII and an
  // empty directory must all survive a round trip.
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
  dir_.write("src/bytes.bin", everyByte);
  dir_.write("src/large.txt", std::string(300 * 1024, 'x') + "end");
  dir_.write("src/empty.txt", "");
  dir_.write("src/deep/er/still/file.txt", "deep");
  dir_.write("src/private/key", "secret");
  dir_.write("src/run.sh", "#!/bin/sh\n");
  dir_.write("src/h\xc3\xa9llo.txt", "a name beyond ASCII");
  fs::create_directories(dir_.path() / "src/empty-dir");
  // treeOf compares permission bits, so extraction must bring back 0700, 0600 and 0750.
  fs::permissions(dir_.path() / "src/private", fs::perms::owner_all);
  fs::permissions(dir_.path() / "src/private/key", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir_.path() / "src/run.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const auto source = treeOf(dir_.path() / "src");

  const struct {
    const char* format;
    const char* file;
  } cases[] = {{"zip", "a.zip"}, {" TGZ ", "a.TGZ"}, {"tar", "a.tar"}, {"Tar.Gz", "a.tar.gz"}, {nullptr, "b.zip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path out = dir_.path() / (std::string("out-") + c.file);
    // "none" selects the two-argument call.
    EXPECT_EQ(run(R"(
        import { archive, extract } from 'fs';
        const file = dir + '/' + name;
        globalThis.out = [format === 'none' ? archive(dir + '/src', file) : archive(dir + '/src', file, format),
                          extract(file, target)];)",
                  {{"format", c.format ? c.format : "none"}, {"name", c.file}, {"target", out.string()}}),
              "[true,true]");
    EXPECT_EQ(treeOf(out), source);
  }
}

// The files given to extract do not exist, so the errors show the name is judged before anything
// is opened: a bare ".gz" is refused as gzip, and other unknown endings as an unsupported format.
TEST_F(ArchiveTest, FormatsAreChosenByName) {
  dir_.write("src/a.txt", "a");
  EXPECT_EQ(run(R"(
      import { archive, extract, copy, exists } from 'fs';
      archive(dir + '/src', dir + '/UP.TAR.GZ', 'tgz');
      globalThis.out = [extract(dir + '/UP.TAR.GZ', dir + '/up'), exists(dir + '/up/a.txt'),
                        ...['a.gz', 'a.tar.gz.7z', 'tar', 'a.zip.txt'].map(n => attempt(() => extract(dir + '/' + n, dir + '/x'))),
                        attempt(() => archive(dir + '/src', dir + '/a.rar', 'rar')),
                        attempt(() => archive(dir + '/src', dir + '/a.rar', undefined)), exists(dir + '/x')];)"),
            R"([true,true,"threw: unsupported gzip archive","threw: unsupported archive format",)"
            R"("threw: unsupported archive format","threw: unsupported archive format",)"
            R"j("threw: unsupported archive format: rar (supported: zip, tar, tar.gz, tgz)",)j"
            R"j("threw: unsupported archive format: undefined (supported: zip, tar, tar.gz, tgz)",false])j");
}

// An empty tree packs and extracts without error, but extraction creates no target directory.
TEST_F(ArchiveTest, AnEmptyDirectoryPacksToAnEmptyArchive) {
  fs::create_directories(dir_.path() / "empty");
  EXPECT_EQ(run(R"(
      import { archive, extract, exists } from 'fs';
      globalThis.out = ['zip', 'tar', 'tgz'].map(f => [archive(dir + '/empty', dir + '/e.' + f, f),
                                                        extract(dir + '/e.' + f, dir + '/out-' + f),
                                                        exists(dir + '/out-' + f)]);)"),
            "[[true,true,false],[true,true,false],[true,true,false]]");
}

// The archive being written inside the source tree is left out of itself, the FIFO is skipped, and
// the link is kept as a link whose target reads "a.txt".
TEST_F(ArchiveTest, PackingKeepsLinksAsLinksAndLeavesOutSpecialFilesAndItself) {
  dir_.write("src/a.txt", "a");
  fs::create_symlink("a.txt", dir_.path() / "src/link");
  ASSERT_EQ(::mkfifo((dir_.path() / "src/fifo").c_str(), 0600), 0);
  EXPECT_EQ(run(R"(
      import { archive, extract, readdir, read } from 'fs';
      globalThis.out = [archive(dir + '/src', dir + '/src/self.zip'), extract(dir + '/src/self.zip', dir + '/zip'),
                        readdir(dir + '/zip').map(e => e.name), read(dir + '/zip/link'),
                        archive(dir + '/src', dir + '/src/self.tar', 'tar'),
                        attempt(() => extract(dir + '/src/self.tar', dir + '/tar')), readdir(dir + '/tar').map(e => e.name),
                        attempt(() => archive(dir + '/missing', dir + '/m.zip')), extract(dir + '/m.zip', dir + '/m')];)"),
            R"([true,true,["a.txt","link"],"a.txt",true,"threw: unsupported tar entry \"link\" type 2",["a.txt"],)"
            R"("threw: open ~/missing: no such file or directory",true])");
}

}  // namespace
}  // namespace rix::sync::worker::module
