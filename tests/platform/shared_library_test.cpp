#include "platform/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/subprocess.h"

namespace rix::platform {
namespace {

using ::testing::HasSubstr;

TEST(SharedLibrary, OpensBySonameAndResolvesFunctions) {
  auto libc = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(libc.has_value()) << libc.error().message();
  auto strlenAddress = libc->Function("strlen");
  ASSERT_TRUE(strlenAddress.has_value()) << strlenAddress.error().message();
  auto* length = reinterpret_cast<std::size_t (*)(const char*)>(*strlenAddress);
  EXPECT_EQ(length("four"), 4u);
  EXPECT_EQ(libc->require<std::size_t (*)(const char*)>("strlen")("ab"), 2u);
}

TEST(SharedLibrary, MissingLibraryOrFunctionIsNamedInTheError) {
  auto missing = SharedLibrary::Open("libsync-no-such-library.so.1");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(common::errors::isNotFound(missing.error()));
  EXPECT_THAT(missing.error().message(), HasSubstr("libsync-no-such-library.so.1"));

  auto libc = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(libc.has_value());
  auto none = libc->Function("sync_no_such_function");
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(common::errors::isNotFound(none.error()));
  EXPECT_EQ(none.error().message(), "libc.so.6: undefined symbol: sync_no_such_function");
}

struct LibcTable {
  std::size_t (*strlen)(const char*) = nullptr;
};
Status fillLibc(const SharedLibrary& library, LibcTable& table) { return library.resolve(table.strlen, "strlen"); }
Status fillWithMissingFunction(const SharedLibrary& library, LibcTable& table) {
  return library.resolve(table.strlen, "sync_no_such_function");
}

TEST(SharedLibrary, TablesAreFilledOnceOrCarryWhyNot) {
  const auto& libc = LoadOnce<LibcTable, fillLibc>("libc.so.6");
  ASSERT_TRUE(libc.has_value()) << libc.error().message();
  EXPECT_EQ(libc->strlen("three"), 5u);
  const auto& again = LoadOnce<LibcTable, fillLibc>("libc.so.6");
  EXPECT_EQ(&again, &libc);

  const auto& partial = LoadOnce<LibcTable, fillWithMissingFunction>("libc.so.6");
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error().message(), "libc.so.6: undefined symbol: sync_no_such_function");
}

TEST(SharedLibraryDeathTest, RequiredLibraryMissingEndsWithTheLoadersStatus) {
  EXPECT_EXIT(SharedLibrary::Require("libsync-no-such-library.so.1"), ::testing::ExitedWithCode(127),
              "error while loading shared libraries: libsync-no-such-library.so.1");
  auto libc = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(libc.has_value());
  EXPECT_EXIT((void)libc->require<void (*)()>("sync_no_such_function"), ::testing::ExitedWithCode(127),
              "libc.so.6: undefined symbol: sync_no_such_function");
}

// The libraries opened on first use must stay out of the programs' own
// list: one stray direct call would bring every one of them back at start.
TEST(SharedLibrary, ProgramsStartWithoutTheLibrariesOpenedOnFirstUse) {
  for (const char* program : {"sync", "sync-run", "sync-payload"}) {
    SCOPED_TRACE(program);
    const std::string path = std::string(SYNC_BINARY_DIR) + "/bin/" + program;
    testing::ProgramExit dynamic = testing::Subprocess({"readelf", "-d", "-W", path}, {.searchPath = true}).finish();
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    ASSERT_THAT(dynamic.out, HasSubstr("(NEEDED)"));
    for (const char* library : {"libcurl", "libarchive", "libsystemd", "libssl", "libp11-kit", "libidn2"}) {
      EXPECT_THAT(dynamic.out, ::testing::Not(HasSubstr(std::string("[") + library))) << library;
    }
  }
}

}  // namespace
}  // namespace rix::platform
