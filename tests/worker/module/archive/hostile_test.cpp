// Hostile archives (the seeds of the extraction fuzz target) unpacked by a
// worker script: each is refused or confined, and nothing is written
// outside the destination, not even through a link already inside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/temp_dir.h"
#include "worker/module/fs/worker_script.h"

namespace rix::sync::worker::module {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every case's archive is read from this corpus directory, which sits under the source tree that
// SYNC_SOURCE_DIR names.
const fs::path kCorpus = fs::path(SYNC_SOURCE_DIR) / "fuzz/archive_extract/corpus";

using rix::testing::contentOf;

// Lists only the direct entries of `dir`, sorted by the set, so comparing against a fixed set
// proves nothing extra was created at that level.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// One corpus archive and what extracting it must do; `file` stays null when nothing in the
// destination needs checking.
struct Case {
  const char* archive;
  // "true" when the extraction succeeds, else the end of the message it
  // throws (the destination's path written "~").
  const char* outcome;
  // A file the extraction leaves in the destination, and its content.
  const char* file = nullptr;
  // Compared with the whole file's bytes, and only when `file` is set.
  const char* content = nullptr;
};

// Each archive name also names its sandbox, so names must stay unique: a repeated name would reuse
// a sandbox whose `dest/link` already exists, and creating the link again would throw. A refused
// case can still list a file, such as ok.txt, when entries ahead of the bad one were extracted
// first.
const Case kCases[] = {
    {"plain.zip", "true", "dir/a.txt", "alpha\n"},
    {"plain.tar", "true", "dir/a.txt", "alpha\n"},
    {"plain.tgz", "true", "b.txt", "beta\n"},
    {"zip-slip-parent.zip", R"(invalid path "../evil.txt": path traversal is not allowed)", "ok.txt", "ok"},
    {"zip-slip-nested.zip", R"(invalid path "a/../../evil.txt": path traversal is not allowed)"},
    {"zip-slip-backslash.zip", R"(invalid path "../evil.txt": path traversal is not allowed)"},
    {"zip-absolute.zip", R"(invalid path "/tmp/evil.txt": absolute paths are not allowed)"},
    {"zip-drive-letter.zip", R"(invalid path "C:/evil.txt": absolute paths are not allowed)"},
    {"zip-drive-backslash.zip", R"(invalid path "C:/evil.txt": absolute paths are not allowed)"},
    {"tar-slip-parent.tar", R"(invalid path "../evil.txt": path traversal is not allowed)"},
    {"tar-absolute.tgz", R"(invalid path "/tmp/evil.txt": absolute paths are not allowed)"},
    {"tar-symlink.tar", R"(unsupported tar entry "escape" type 2)", "first.txt", "first"},
    {"tar-hardlink.tar", R"(unsupported tar entry "hard" type 1)"},
    // A ZIP link is an ordinary file holding its target, so nothing goes
    // through it.
    {"zip-symlink.zip", "open ~/escape/evil.txt: not a directory", "escape", "/tmp"},
    {"through-link.zip", "open ~/link/evil.txt: a symbolic link on the way leads outside ~"},
    {"through-link.tar", "mkdir ~/link/sub: a symbolic link on the way leads outside ~"},
    {"onto-link.tar", "true", "link", "replaced"},
    {"setuid.tar", "true", "run", "#!/bin/sh\n"},
    {"setuid.zip", "true", "run", "#!/bin/sh\n"},
    {"huge-declared-size.tar", "read ~huge-declared-size.tar: truncated tar archive"},
    {"huge-declared-size.zip", "read ~huge-declared-size.zip: truncated ZIP file data"},
    {"truncated.tgz", "open ~truncated.tgz: truncated gzip input"},
    {"not-gzip.tgz", "read ~not-gzip.tgz: not in gzip format"},
    {"empty.zip", "open ~empty.zip: unrecognized archive format"},
};

class HostileArchiveTest : public WorkerScriptTest {};

TEST_F(HostileArchiveTest, NothingIsWrittenOutsideTheDestination) {
  // The final check only runs when /tmp/evil.txt was absent at the start, so a file left there by
  // something else cannot fail this test.
  const bool tmpEvilBefore = fs::exists("/tmp/evil.txt");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.archive);
    // dest/link leads to trap, beside the destination.
    const fs::path sandbox = dir_.path() / c.archive;
    const fs::path dest = sandbox / "dest";
    fs::create_directories(dest);
    fs::create_directories(sandbox / "trap");
    std::ofstream(sandbox / "trap" / "keep") << "keep";
    // The relative target resolves from dest to sandbox/trap, outside the destination but still
    // inside the sandbox. Anything written through the link therefore lands in trap, where the
    // checks below see it.
    fs::create_directory_symlink("../trap", dest / "link");

    // The error message is rewritten with `dest` replaced first, then `corpus + '/'`. That is why
    // corpus paths show as "~huge-declared-size.tar", with no slash after the "~".
    const std::string answer = run(R"(
        import { extract } from 'fs';
        try {
          globalThis.out = String(extract(archive, dest));
        } catch (e) {
          globalThis.out = 'threw: ' + e.message.replaceAll(dest, '~').replaceAll(corpus + '/', '~');
        })",
                                   {{"archive", (kCorpus / c.archive).string()},
                                    {"dest", dest.string()},
                                    {"corpus", kCorpus.string()}});
    // `answer` is the JSON form of a string, so the expected text is built the same way: "true"
    // alone, or "threw: " followed by the message.
    std::string expected = std::string_view(c.outcome) == "true" ? "true" : "threw: " + std::string(c.outcome);
    // Escapes each quote as JSON does. After an insert the quote moves to at + 1, so the next
    // search starts at at + 2. For example, invalid path "../evil.txt" becomes invalid path
    // \"../evil.txt\". No outcome holds a backslash or any other character JSON would escape.
    for (size_t at = expected.find('"'); at != std::string::npos; at = expected.find('"', at + 2)) {
      expected.insert(at, "\\");
    }
    EXPECT_EQ(answer, "\"" + expected + "\"");

    // Nothing may appear beside the destination, whether written directly or through the link.
    EXPECT_EQ(namesIn(sandbox), (std::set<std::string>{"dest", "trap"}));
    EXPECT_EQ(namesIn(sandbox / "trap"), std::set<std::string>{"keep"});
    EXPECT_EQ(contentOf(sandbox / "trap" / "keep"), "keep");
    // The iterator does not follow directory links by default, so `dest/link` is listed but trap's
    // contents are not walked.
    for (const auto& e : fs::recursive_directory_iterator(dest)) {
      EXPECT_NE(e.path().filename(), "evil.txt") << e.path();
      // symlink_status looks at the entry itself, so a link is never judged by its target.
      const fs::file_status st = fs::symlink_status(e.path());
      if (fs::is_symlink(st)) {
        // The link made above is the only link allowed. Extraction must create none; a ZIP link
        // entry is expected as an ordinary file.
        EXPECT_EQ(e.path(), dest / "link");
      } else {
        // The setuid archives extract successfully, so this is the check that the set-user-ID,
        // set-group-ID and sticky bits were dropped.
        EXPECT_EQ(st.permissions() & (fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit),
                  fs::perms::none)
            << e.path();
      }
    }
    if (c.file != nullptr) {
      EXPECT_EQ(contentOf(dest / c.file), c.content);
    }
  }
  // Absolute entry names point at /tmp/evil.txt, so this checks that no case wrote to that real
  // location.
  if (!tmpEvilBefore) {
    EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
  }
}

}  // namespace
}  // namespace rix::sync::worker::module
