// rixreg run as a user runs it, against the registry the tool reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "support/matchers.h"
#include "support/registry_sandbox.h"
#include "support/subprocess.h"

namespace rix {
namespace {

using common::registry::Bytes;
using common::registry::Get;
using common::registry::Strings;
using common::registry::Value;
using rix::testing::Succeeded;
using ::testing::HasSubstr;
using ::testing::Optional;

using Outcome = rix::testing::ProgramExit;

// Runs build/bin/rixreg with `args`, standard input empty.
Outcome rixreg(std::vector<std::string> args) {
  // args is taken by value, so putting the program path first leaves the caller's vector alone.
  args.insert(args.begin(), std::string(SYNC_BINARY_DIR) + "/bin/rixreg");
  return rix::testing::runProgram(args);
}

// The tests run rixreg without extra environment, yet expect it and the in-process Get and Put to
// see the same store while this sandbox lives.
class RixregTest : public ::testing::Test {
 protected:
  rix::testing::RegistrySandbox sandbox;
};

// Each case writes one value with rixreg, reads it back with query, and reads it in-process with
// Get. shown is the normalized form: decimal 42 prints as 0x2a and hex bytes 00ff10 as 00FF10.
// MULTI_SZ data uses a literal backslash-zero between strings, and REG_NONE is stored and shown
// but Get reads nothing.
TEST_F(RixregTest, EveryTypeRoundTripsAndQueryShowsWhatGetReads) {
  struct Case {
    const char* type;
    const char* data;
    const char* shown;  // the data column of query
    std::optional<Value> read;
  } cases[] = {
      {"REG_SZ", "hello world", "hello world", Value(std::string("hello world"))},
      {"REG_SZ", "", "", Value(std::string())},
      {"REG_SZ", "h\xc3\xa9llo \xe2\x98\x83", "h\xc3\xa9llo \xe2\x98\x83", Value(std::string("h\xc3\xa9llo \xe2\x98\x83"))},
      {"REG_EXPAND_SZ", "%PATH%;C:\\x", "%PATH%;C:\\x", Value(std::string("%PATH%;C:\\x"))},
      {"REG_MULTI_SZ", "a\\0b c\\0d", "a\\0b c\\0d", Value(Strings{"a", "b c", "d"})},
      {"REG_MULTI_SZ", "", "", Value(Strings{})},
      {"REG_DWORD", "42", "0x2a", Value(std::uint64_t{42})},
      {"REG_DWORD", "0xFFFFFFFF", "0xffffffff", Value(std::uint64_t{0xFFFFFFFF})},
      {"REG_QWORD", "0x100000000", "0x100000000", Value(std::uint64_t{1} << 32)},
      {"REG_QWORD", "18446744073709551615", "0xffffffffffffffff", Value(~std::uint64_t{0})},
      {"REG_BINARY", "00ff10", "00FF10", Value(Bytes{0x00, 0xFF, 0x10})},
      {"REG_BINARY", "", "", Value(Bytes{})},
      {"REG_NONE", "0102", "0102", std::nullopt},  // a type the tool cannot read
  };
  // A distinct name per case, "Value 0", "Value 1" and so on, keeps the cases from overwriting
  // each other under the one key.
  int i = 0;
  for (const auto& c : cases) {
    std::string name = "Value " + std::to_string(i++);
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.data);
    Outcome add = rixreg({"add", "HKCU\\Software\\RoundTrip", "/v", name, "/t", c.type, "/d", c.data, "/f"});
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(add.out, "The operation completed successfully.\n");

    // The key is typed in lower case with forward slashes: the root prints expanded as
    // HKEY_CURRENT_USER, while the rest echoes as typed.
    Outcome query = rixreg({"query", "hkcu/software/roundtrip", "/v", name});
    ASSERT_EQ(query.status, 0) << query.err;
    EXPECT_EQ(query.out, "\nHKEY_CURRENT_USER\\software\\roundtrip\n    " + name + "    " + c.type + "    " +
                             c.shown + "\n\n");
    // Get's result is checked for success before the next line dereferences it.
    EXPECT_THAT(Get(std::vector<std::string>{"HKCU/Software/RoundTrip/" + name}), Succeeded());
    EXPECT_EQ(*Get(std::vector<std::string>{"HKCU/Software/RoundTrip/" + name}), c.read);
  }
}

// Values print in the order they were written (List, Big, then the default), while subkeys print
// sorted, A before b although b was added first.
TEST_F(RixregTest, QueryListsValuesThenSubKeys) {
  ASSERT_THAT(common::registry::Put(Strings{"x", "y"}, std::vector<std::string>{"HKCU/App/List"}), Succeeded());
  ASSERT_THAT(common::registry::Put(std::uint64_t{1} << 40, std::vector<std::string>{"HKCU/App/Big"}), Succeeded());
  // /ve with /d sets the key's default value, which query shows as (Default).
  ASSERT_EQ(rixreg({"add", "HKCU\\App", "/ve", "/d", "default"}).status, 0);
  // A key alone with no value creates an empty key b.
  ASSERT_EQ(rixreg({"add", "HKCU\\App\\b"}).status, 0);
  // Adding below A\Deep creates A as well, which has no values of its own.
  ASSERT_EQ(rixreg({"add", "HKCU\\App\\A\\Deep", "/v", "n", "/t", "REG_DWORD", "/d", "7"}).status, 0);

  EXPECT_EQ(rixreg({"query", "HKCU\\App"}).out,
            "\nHKEY_CURRENT_USER\\App\n"
            "    List    REG_MULTI_SZ    x\\0y\n"
            "    Big    REG_QWORD    0x10000000000\n"
            "    (Default)    REG_SZ    default\n"
            "\n"
            "HKEY_CURRENT_USER\\App\\A\n"
            "HKEY_CURRENT_USER\\App\\b\n"
            "\n");
  // With /s, A prints as a header with no values, followed by each key below it.
  EXPECT_EQ(rixreg({"query", "HKCU\\App\\A", "/s"}).out,
            "\nHKEY_CURRENT_USER\\App\\A\n"
            "\nHKEY_CURRENT_USER\\App\\A\\Deep\n"
            "    n    REG_DWORD    0x7\n"
            "\n");
  // The name N matches the value n regardless of case; /s prints only keys that hold a match,
  // followed by the match count.
  EXPECT_EQ(rixreg({"query", "HKCU", "/v", "N", "/s"}).out,
            "\nHKEY_CURRENT_USER\\App\\A\\Deep\n"
            "    n    REG_DWORD    0x7\n"
            "\nEnd of search: 1 match(es) found.\n");
  // A key without a default value still answers /ve, with "(value not set)" rather than an error.
  EXPECT_EQ(rixreg({"query", "HKCU\\App\\b", "/ve"}).out,
            "\nHKEY_CURRENT_USER\\App\\b\n    (Default)    REG_SZ    (value not set)\n\n");
}

TEST_F(RixregTest, DeleteAndDenyChangeWhatTheToolSees) {
  ASSERT_EQ(rixreg({"add", "HKCU\\P\\Child", "/v", "v", "/d", "1"}).status, 0);
  ASSERT_EQ(rixreg({"add", "HKCU\\P", "/v", "v", "/d", "2"}).status, 0);

  // A read denial on P also hides the values of its subkeys from Get, and makes rixreg query fail.
  ASSERT_EQ(rixreg({"deny", "HKCU\\P", "read"}).status, 0);
  EXPECT_EQ(*Get(std::vector<std::string>{"HKCU/P/v", "HKCU/P/Child/v"}), std::nullopt);
  Outcome denied = rixreg({"query", "HKCU\\P\\Child"});
  EXPECT_EQ(denied.status, 1);
  EXPECT_EQ(denied.err, "ERROR: Access is denied.\n");
  // The write denial replaces the read one: Put fails, but the stored "2" can be read again.
  ASSERT_EQ(rixreg({"deny", "HKCU\\P", "write"}).status, 0);
  EXPECT_THAT(common::registry::Put(std::string("x"), std::vector<std::string>{"HKCU/P/v"}),
              rix::testing::FailedWith(common::errors::Kind::AccessDenied));
  EXPECT_THAT(*Get(std::vector<std::string>{"HKCU/P/v"}), Optional(Value(std::string("2"))));
  ASSERT_EQ(rixreg({"allow", "HKCU\\P"}).status, 0);
  ASSERT_THAT(common::registry::Put(std::string("x"), std::vector<std::string>{"HKCU/P/v"}), Succeeded());

  // V finds the value named v regardless of case.
  EXPECT_EQ(rixreg({"delete", "HKCU\\P", "/v", "V", "/f"}).status, 0);
  EXPECT_EQ(*Get(std::vector<std::string>{"HKCU/P/v"}), std::nullopt);
  // The /f delete of a key takes its whole subtree with it, so HKCU has no subkeys left.
  EXPECT_EQ(rixreg({"delete", "HKCU\\P", "/f"}).status, 0);  // with everything below it
  EXPECT_THAT(*common::registry::GetSubKeys("HKCU"), ::testing::IsEmpty());

  // Deleting a key that no longer exists fails with exit 1.
  Outcome missing = rixreg({"delete", "HKCU\\P", "/f"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "ERROR: The system was unable to find the specified registry key or value.\n");
}

TEST_F(RixregTest, AHiveRootIsNeverDeleted) {
  ASSERT_EQ(rixreg({"add", "HKCU\\Keep\\Below", "/v", "v", "/d", "1"}).status, 0);
  ASSERT_EQ(rixreg({"add", "HKCU", "/v", "AtRoot", "/d", "2"}).status, 0);
  // Trailing separators of either kind, a colon and surrounding spaces all reduce to the HKCU
  // root. The last form lacks /f, yet the refusal comes before any confirmation, so stdout stays
  // empty.
  for (std::vector<std::string> args : {std::vector<std::string>{"HKCU", "/f"},
                                        {"hkcu\\", "/f"},
                                        {"HKEY_CURRENT_USER//", "/f"},
                                        {" HKCU: / \\ ", "/f"},
                                        {"HKCU"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    args.insert(args.begin(), "delete");
    Outcome o = rixreg(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");  // refused before asking
    EXPECT_EQ(o.err, "ERROR: The root key HKEY_CURRENT_USER cannot be deleted.\n");
    EXPECT_THAT(*Get(std::vector<std::string>{"HKCU/Keep/Below/v"}), Optional(Value(std::string("1"))));
  }
  // A value directly under the root is an ordinary value.
  EXPECT_EQ(rixreg({"delete", "HKCU", "/v", "AtRoot", "/f"}).status, 0);
  EXPECT_EQ(*Get(std::vector<std::string>{"HKCU/AtRoot"}), std::nullopt);
  EXPECT_THAT(*Get(std::vector<std::string>{"HKCU/Keep/Below/v"}), Optional(Value(std::string("1"))));
}

// Each bad input exits 1 with this exact stderr. A syntax error names the usage of the operation
// it occurred in, such as a /v without a name, or /v given together with /ve.
TEST_F(RixregTest, RefusesBadInputWithAClearMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{}, "ERROR: Invalid syntax.\nType \"rixreg /?\" for usage.\n"},
      {{"copy", "HKCU\\A"}, "ERROR: Invalid operation \"copy\".\nType \"rixreg /?\" for usage.\n"},
      {{"query", "HKXX\\A"}, "ERROR: registry: unsupported registry root \"HKXX\"\n"},
      {{"query", "HKCU\\A", "/v"}, "ERROR: Invalid syntax.\nType \"rixreg query /?\" for usage.\n"},
      {{"query", "HKCU\\A", "/v", "x", "/ve"}, "ERROR: Invalid syntax.\nType \"rixreg query /?\" for usage.\n"},
      {{"add", "HKCU\\A", "/v", "x", "/t", "REG_LINK"}, "ERROR: Invalid type \"REG_LINK\".\nType \"rixreg add /?\" for usage.\n"},
      {{"add", "HKCU\\A", "/v", "x", "/t", "REG_DWORD", "/d", "-1"},
       "ERROR: REG_DWORD data \"-1\" must be a decimal number or 0x and hex digits, at most 0xFFFFFFFF\n"},
      {{"add", "HKCU\\A", "/v", "x", "/t", "REG_BINARY", "/d", "ABC"}, "ERROR: hex data \"ABC\" has an odd number of digits\n"},
      {{"add", "HKCU\\A", "/v", "x", "/t", "REG_BINARY", "/d", "zz"},
       "ERROR: hex data \"zz\" holds something other than hex digits\n"},
      {{"delete", "HKCU\\A"}, "ERROR: The operation was canceled.\n"},
      {{"deny", "HKCU\\A", "sometimes"}, "ERROR: Invalid deny mode \"sometimes\": use read, write or both.\nType \"rixreg deny /?\" for usage.\n"},
      {{"deny", "HKCU\\A"}, "ERROR: Invalid syntax.\nType \"rixreg deny /?\" for usage.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome o = rixreg(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.err);
  }
  // /? after an operation prints that operation's usage on stdout and exits 0.
  Outcome help = rixreg({"add", "/?"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("rixreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]"));
}

}  // namespace
}  // namespace rix
