/*
 * Tests the dynamic-loading wrapper against a system library present in every process, resolving a
 * string-length function and calling it to prove the address is real. Failure to open a library or
 * find a function must give a NotFound error whose message names what was missing, in the loader's
 * wording. LoadOnce must cache one result per table type and fill function, and the require forms
 * must end the process with status 127. On POSIX it also reads the built programs' dynamic
 * sections to check that the libraries opened on first use never become start-up dependencies.
 */
#include "platform/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include "support/subprocess.h"
#endif

namespace rix::platform {
namespace {

using ::testing::HasSubstr;

// A library every process of the system can open, with a function that
// counts the bytes of a C string, and a library that does not exist.
#ifdef _WIN32
constexpr const char* kLibrary = "kernel32.dll";
constexpr const char* kLength = "lstrlenA";
using LengthFunction = int(__stdcall*)(const char*);
constexpr const char* kMissing = "sync-no-such-library.dll";
#else
constexpr const char* kLibrary = "libc.so.6";
constexpr const char* kLength = "strlen";
using LengthFunction = std::size_t (*)(const char*);
constexpr const char* kMissing = "libsync-no-such-library.so.1";
#endif

// Builds the loader's message for a missing symbol; for example, undefined("f") on Linux is
// "libc.so.6: undefined symbol: f".
std::string undefined(const char* function) { return std::string(kLibrary) + ": undefined symbol: " + function; }

TEST(SharedLibrary, OpensBySonameAndResolvesFunctions) {
  auto library = SharedLibrary::Open(kLibrary);
  ASSERT_TRUE(library.has_value()) << library.error().message();
  auto lengthAddress = library->Function(kLength);
  ASSERT_TRUE(lengthAddress.has_value()) << lengthAddress.error().message();
  auto length = reinterpret_cast<LengthFunction>(*lengthAddress);
  EXPECT_EQ(static_cast<std::size_t>(length("four")), 4u);
  // require<T> returns the address already cast to the function type T.
  EXPECT_EQ(static_cast<std::size_t>(library->require<LengthFunction>(kLength)("ab")), 2u);
}

TEST(SharedLibrary, MissingLibraryOrFunctionIsNamedInTheError) {
  auto missing = SharedLibrary::Open(kMissing);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(common::errors::isNotFound(missing.error()));
  EXPECT_THAT(missing.error().message(), HasSubstr(kMissing));

  auto library = SharedLibrary::Open(kLibrary);
  ASSERT_TRUE(library.has_value());
  auto none = library->Function("sync_no_such_function");
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(common::errors::isNotFound(none.error()));
  EXPECT_EQ(none.error().message(), undefined("sync_no_such_function"));
}

// The table LoadOnce fills: length stays null until a fill function resolves it.
struct LengthTable {
  LengthFunction length = nullptr;
};
// resolve looks up the name, writes the address into the pointer with that pointer's type, and
// returns the lookup's status.
Status fillLength(const SharedLibrary& library, LengthTable& table) { return library.resolve(table.length, kLength); }
Status fillWithMissingFunction(const SharedLibrary& library, LengthTable& table) {
  return library.resolve(table.length, "sync_no_such_function");
}

TEST(SharedLibrary, TablesAreFilledOnceOrCarryWhyNot) {
  const auto& table = LoadOnce<LengthTable, fillLength>(kLibrary);
  ASSERT_TRUE(table.has_value()) << table.error().message();
  EXPECT_EQ(static_cast<std::size_t>(table->length("three")), 5u);
  const auto& again = LoadOnce<LengthTable, fillLength>(kLibrary);
  // The same table type and fill function give back the very same stored result, so the table is
  // filled only once.
  EXPECT_EQ(&again, &table);

  // A different fill function gets its own entry, which holds the lookup's error instead of a
  // table.
  const auto& partial = LoadOnce<LengthTable, fillWithMissingFunction>(kLibrary);
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error().message(), undefined("sync_no_such_function"));
}

TEST(SharedLibraryDeathTest, RequiredLibraryMissingEndsWithTheLoadersStatus) {
  // EXPECT_EXIT runs the call in a child process and matches the last argument as a regular
  // expression against what the child writes to stderr.
  EXPECT_EXIT(SharedLibrary::Require(kMissing), ::testing::ExitedWithCode(127),
              std::string("error while loading shared libraries: ") + kMissing);
  auto library = SharedLibrary::Open(kLibrary);
  ASSERT_TRUE(library.has_value());
  EXPECT_EXIT((void)library->require<void (*)()>("sync_no_such_function"), ::testing::ExitedWithCode(127),
              undefined("sync_no_such_function"));
}

#ifndef _WIN32
// The libraries opened on first use must stay out of the programs' own
// list: one stray direct call would bring every one of them back at start.
TEST(SharedLibrary, ProgramsStartWithoutTheLibrariesOpenedOnFirstUse) {
  for (const char* program : {"sync", "sync-run", "sync-payload"}) {
    SCOPED_TRACE(program);
    const std::string path = std::string(SYNC_BINARY_DIR) + "/bin/" + program;
    // readelf -d lists each link-time dependency as "(NEEDED) ... Shared library: [name]", so
    // searching for "[libcurl" catches any version of that library.
    testing::ProgramExit dynamic = testing::Subprocess({"readelf", "-d", "-W", path}, {.searchPath = true}).finish();
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    // Requiring at least one NEEDED entry keeps empty or unexpected output from passing the checks
    // below without testing anything.
    ASSERT_THAT(dynamic.out, HasSubstr("(NEEDED)"));
    for (const char* library : {"libcurl", "libarchive", "libsystemd", "libssl", "libp11-kit", "libidn2"}) {
      EXPECT_THAT(dynamic.out, ::testing::Not(HasSubstr(std::string("[") + library))) << library;
    }
  }
}

#endif

}  // namespace
}  // namespace rix::platform
