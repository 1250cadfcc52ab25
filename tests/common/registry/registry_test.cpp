/*
 * Tests registry path parsing and the read and write helpers built on it, against a sandboxed
 * store. A path names a root (short or long hive name, any case, optional colon) and then a
 * sub-key; value paths split off the last component as the name. Get tries a list of paths and
 * returns the first readable result, turning keys into nested trees. Put converts an input to a
 * typed value and writes it to each writable path. The fixture writes values and sets denials
 * straight through the store, so results are checked independently.
 */
#include "common/registry/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/posix/registry_directory.h"
#include "platform/registry_store.h"
#include "support/matchers.h"
#include "support/registry_sandbox.h"

namespace rix::common::registry {
namespace {

using errors::Kind;
using platform::posix::RegistryDenial;
using platform::RegistryHive;
using platform::RegistryStore;
using platform::RegistryValue;
using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

using Paths = std::vector<std::string>;

TEST(RegistryPath, ParsesRootsAndSubPaths) {
  struct Case {
    const char* path;
    RegistryHive hive;
    const char* subPath;
  } cases[] = {
      {"hklm:\\SOFTWARE\\X", RegistryHive::LocalMachine, "SOFTWARE\\X"},
      {"HKEY_LOCAL_MACHINE/SOFTWARE/X", RegistryHive::LocalMachine, "SOFTWARE\\X"},
      {"  HKCU  ", RegistryHive::CurrentUser, ""},
      // Trimmed before the leading separators go; inner ones are kept.
      {"hkey_current_user//\\ Software//X/ ", RegistryHive::CurrentUser, " Software\\\\X\\"},
      {"HKCR/.js", RegistryHive::ClassesRoot, ".js"},
      {"hku/S-1-5-18", RegistryHive::Users, "S-1-5-18"},
      {"HKEY_CURRENT_CONFIG", RegistryHive::CurrentConfig, ""},
      {"HKCC:/System", RegistryHive::CurrentConfig, "System"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Result<KeyPath> p = parseKeyPath(c.path);
    ASSERT_THAT(p, Succeeded());
    EXPECT_EQ(p->hive, c.hive);
    EXPECT_EQ(p->subPath, c.subPath);
  }
}

TEST(RegistryPath, Errors) {
  // A blank path and an unknown root are errors. The root appears upper-cased in the message, and
  // only one trailing colon is accepted, so "hkcu::" reports "HKCU:".
  EXPECT_THAT(parseKeyPath(" \t"), FailedWithMessage("registry: key path is required"));
  EXPECT_THAT(parseKeyPath("HKXX/Y"), FailedWithMessage("registry: unsupported registry root \"HKXX\""));
  EXPECT_THAT(parseKeyPath("hkcu::/Y"), FailedWithMessage("registry: unsupported registry root \"HKCU:\""));
  EXPECT_THAT(parseKeyPath("HKEY_PERFORMANCE_DATA"),
              FailedWithMessage("registry: unsupported registry root \"HKEY_PERFORMANCE_DATA\""));
  // A value path needs a name after the key. A trailing separator leaves the name empty, which is
  // refused.
  EXPECT_THAT(parseValuePath("HKCU"), FailedWithMessage("registry: path \"HKCU\" must include key path and value name"));
  EXPECT_THAT(parseValuePath("HKCU/Software/X/"),
              FailedWithMessage("registry: path \"HKCU/Software/X/\" must end with a value name"));
}

TEST(RegistryPath, ValuePaths) {
  struct Case {
    const char* path;
    const char* key;
    const char* name;
  } cases[] = {
      {"HKCU/Name", "", "Name"},
      {"HKCU/Software/ X /  Proxy ", "Software\\ X", "Proxy"},
      {"HKCU\\Software\\Brindle Software\\Preferences\\rix\\Proxy", "Software\\Brindle Software\\Preferences\\rix",
       "Proxy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Result<ValuePath> p = parseValuePath(c.path);
    ASSERT_THAT(p, Succeeded());
    EXPECT_EQ(p->key.subPath, c.key);
    EXPECT_EQ(p->name, c.name);
  }
}

// Gives each test a fresh sandboxed registry, with helpers that bypass the code under test to
// write, read and restrict keys below HKCU.
class RegistryTest : public ::testing::Test {
 protected:
  // Writes a raw value through the store, below HKCU.
  void raw(std::string_view key, std::string_view name, const RegistryValue& value) {
    Result<platform::RegistryKey> k = store.createKey(RegistryHive::CurrentUser, key, platform::regaccess::kSetValue);
    ASSERT_THAT(k, Succeeded());
    ASSERT_THAT(k->setValue(name, value), Succeeded());
  }
  RegistryValue rawValue(std::string_view key, std::string_view name) {
    // Dereferences the key and the value without checks, so use it only for values a test has just
    // written.
    return *store.openKey(RegistryHive::CurrentUser, key, platform::regaccess::kQueryValue)->value(name);
  }
  // Marks a key unreadable or unwritable through the POSIX store, so access to it fails as denied.
  void deny(std::string_view key, RegistryDenial d) {
    ASSERT_THAT(platform::posix::setDenial(store, RegistryHive::CurrentUser, key, d), Succeeded());
  }

  rix::testing::RegistrySandbox sandbox;
  // Members initialise in declaration order, so the store is fetched after the sandbox is in
  // place.
  RegistryStore store = RegistryStore::current();
};

// The denied path is skipped, the missing one yields nothing, and the third supplies the result.
// When no path yields a value, or the list is empty, the result is a successful empty optional.
TEST_F(RegistryTest, GetTakesTheFirstReadablePath) {
  raw("Software\\Denied", "Proxy", platform::stringValue("denied"));
  raw("Software\\Present", "Proxy", platform::stringValue("present"));
  deny("Software\\Denied", RegistryDenial::Read);

  Result<std::optional<Value>> v =
      Get(Paths{"HKCU/Software/Denied/Proxy", "HKCU/Software/Missing/Proxy", "HKCU/Software/Present/Proxy"});
  ASSERT_THAT(v, Succeeded());
  EXPECT_THAT(*v, Optional(Value(std::string("present"))));

  EXPECT_THAT(*Get(Paths{"HKCU/Software/Denied/Proxy", "HKCU/Software/Missing/Proxy"}), std::nullopt);
  EXPECT_THAT(*Get(Paths{}), std::nullopt);
  // Errors other than denial end the search.
  EXPECT_THAT(Get(Paths{"HKXX/Y", "HKCU/Software/Present/Proxy"}), FailedWithMessage(::testing::HasSubstr("HKXX")));
  // A doubled separator inside the sub-path reaches the store and is rejected with the store's own
  // message, ending the search.
  EXPECT_THAT(Get(Paths{"HKCU/Software//Present/Proxy"}), FailedWithMessage("The specified path is invalid."));
}

// Both string kinds read as a string with %VAR% left as is. DWORD and QWORD read as uint64,
// multi-string as Strings and binary as Bytes. Names match in any case ("MULTI"), and a DWORD
// holding only 2 bytes reads as no value.
TEST_F(RegistryTest, ReadsEveryShape) {
  raw("S", "multi", platform::multiStringValue(Strings{"a", "b"}));
  raw("S", "sz", platform::stringValue("text"));
  raw("S", "expand", platform::stringValue("%USERPROFILE%\\x", platform::regtype::kExpandSz));
  raw("S", "dword", platform::dwordValue(7));
  raw("S", "qword", platform::qwordValue(1ull << 40));
  raw("S", "binary", platform::binaryValue(Bytes{0, 255}));
  raw("S", "short dword", RegistryValue{platform::regtype::kDword, {1, 2}});

  struct Case {
    const char* name;
    std::optional<Value> want;
  } cases[] = {
      {"MULTI", Value(Strings{"a", "b"})},  {"sz", Value(std::string("text"))},
      {"expand", Value(std::string("%USERPROFILE%\\x"))},
      {"dword", Value(std::uint64_t{7})},    {"qword", Value(std::uint64_t{1} << 40)},
      {"binary", Value(Bytes{0, 255})},     {"short dword", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::optional<Value>> v = Get(Paths{std::string("HKCU/S/") + c.name});
    ASSERT_THAT(v, Succeeded());
    EXPECT_EQ(*v, c.want);
  }
}

// Reading a key gives a tree: its values sit under "values" and each sub-key under its own name,
// recursively. A key holding only sub-keys gets no "values" entry, and the read-denied sub-key is
// left out.
TEST_F(RegistryTest, KeyPathsReadAsTrees) {
  raw("App", "", platform::stringValue("default"));
  raw("App", "Name", platform::stringValue("rix"));
  raw("App\\Sub", "Count", platform::dwordValue(3));
  raw("App\\Empty\\Deeper", "x", platform::dwordValue(1));
  raw("App\\Hidden", "secret", platform::stringValue("s"));
  raw("App\\values", "collides", platform::dwordValue(9));
  deny("App\\Hidden", RegistryDenial::Read);
  // A sub-key and a value of the same name: the path names the sub-key.
  raw("App", "Sub", platform::stringValue("shadowed"));

  Result<std::optional<Value>> v = Get(Paths{"HKCU/App"});
  ASSERT_THAT(v, Succeeded());
  ASSERT_TRUE(v->has_value());
  // std::get throws if the result is not a tree, which fails the test.
  const KeyTree& tree = std::get<KeyTree>(**v);
  KeyTree sub{{"values", ValueMap{{"Count", Value(std::uint64_t{3})}}}};
  KeyTree empty{{"Deeper", KeyTree{{"values", ValueMap{{"x", Value(std::uint64_t{1})}}}}}};
  // Sub-keys are stored after the values, so "values" is the sub-key's tree.
  KeyTree want{{"values", KeyTree{{"values", ValueMap{{"collides", Value(std::uint64_t{9})}}}}},
               {"Sub", sub},
               {"Empty", empty}};
  EXPECT_EQ(tree, want);
  EXPECT_EQ(*Get(Paths{"HKCU/App/Sub"}), std::optional<Value>(sub));
  // The root alone names the whole hive.
  Result<std::optional<Value>> hive = Get(Paths{"hkcu:"});
  ASSERT_THAT(hive, Succeeded());
  // The hive tree holds App under its own name, equal to the tree read directly.
  EXPECT_EQ(std::get<KeyTree>(**hive).at("App"), Value(tree));

  raw("Bare", "x", platform::dwordValue(1));
  ASSERT_THAT(store.openKey(RegistryHive::CurrentUser, "Bare", platform::regaccess::kSetValue)->deleteValue("x"),
              Succeeded());
  // Once its only value is deleted, the key still exists and reads as an empty tree, not as
  // missing.
  EXPECT_EQ(*Get(Paths{"HKCU/Bare"}), std::optional<Value>(KeyTree{}));
  // GetAll lists only the key's own values. It shows the unnamed default as "(Default)" and
  // includes the value that the Sub sub-key shadows in tree reads.
  EXPECT_THAT(*GetAll("HKCU/App"), (ValueMap{{"(Default)", Value(std::string("default"))},
                                             {"Name", Value(std::string("rix"))},
                                             {"Sub", Value(std::string("shadowed"))}}));
}

// A REG_NONE value reads as absent by name. Yet GetAll on its key fails with NotFound, and so does
// any tree read that contains it directly or in a sub-key. Other values of the key stay readable
// by name.
TEST_F(RegistryTest, UnreadableTypesHideTheValueAndFailWholeKeyReads) {
  raw("K", "ok", platform::dwordValue(1));
  raw("K", "none", RegistryValue{platform::regtype::kNone, {1}});
  raw("Parent\\K", "none", RegistryValue{platform::regtype::kNone, {}});

  EXPECT_THAT(*Get(Paths{"HKCU/K/none"}), std::nullopt);
  EXPECT_THAT(GetAll("HKCU/K"), FailedWith(Kind::NotFound));
  EXPECT_THAT(Get(Paths{"HKCU/K"}), FailedWith(Kind::NotFound));
  EXPECT_THAT(Get(Paths{"HKCU/Parent"}), FailedWith(Kind::NotFound));
  EXPECT_THAT(*Get(Paths{"HKCU/K/ok"}), Optional(Value(std::uint64_t{1})));
}

// Missing keys give empty results, not errors. Sub-keys are matched in any case, listed one level
// deep and sorted without regard to case (A, b, c). A read-denied key gives AccessDenied, and a
// doubled separator gives InvalidArgument.
TEST_F(RegistryTest, GetAllAndGetSubKeysOfMissingKeysAreEmpty) {
  EXPECT_THAT(*GetAll("HKCU/Nothing/Here"), IsEmpty());
  EXPECT_THAT(*GetSubKeys("HKLM/SOFTWARE/Nothing"), IsEmpty());
  raw("VerifyCache\\b", "v", platform::dwordValue(1));
  raw("VerifyCache\\A", "v", platform::dwordValue(1));
  raw("VerifyCache\\c\\deeper", "v", platform::dwordValue(1));
  EXPECT_THAT(*GetSubKeys("HKCU/verifycache"), ElementsAre("A", "b", "c"));
  deny("VerifyCache", RegistryDenial::Read);
  EXPECT_THAT(GetSubKeys("HKCU/VerifyCache"), FailedWith(Kind::AccessDenied));
  EXPECT_THAT(GetAll("HKCU/VerifyCache"), FailedWith(Kind::AccessDenied));
  EXPECT_THAT(GetAll("HKCU/Bad\\\\Path"), FailedWith(Kind::InvalidArgument));
}

// Strings are trimmed, then read as a spelling such as TRUE, t or F, or as an integer where
// nonzero means true; an empty string is false. Other words, a doubled sign and numbers beyond 64
// bits fail, quoting the original text. DWORD and QWORD are true when nonzero, and multi-string
// and binary fail, naming their type.
TEST_F(RegistryTest, GetBoolConversions) {
  struct Case {
    RegistryValue stored;
    std::optional<bool> want;
    const char* error;
  } cases[] = {
      {platform::stringValue(" \tTRUE \n"), true, nullptr},
      {platform::stringValue("2"), true, nullptr},
      {platform::stringValue("-1"), true, nullptr},
      {platform::stringValue("+0"), false, nullptr},
      {platform::stringValue(""), false, nullptr},
      {platform::stringValue("F"), false, nullptr},
      {platform::stringValue("t"), true, nullptr},
      {platform::stringValue(" yes "), std::nullopt, "registry: cannot convert value \" yes \" to bool"},
      {platform::stringValue("+-1"), std::nullopt, "registry: cannot convert value \"+-1\" to bool"},
      {platform::stringValue("99999999999999999999"), std::nullopt,
       "registry: cannot convert value \"99999999999999999999\" to bool"},
      {platform::dwordValue(0), false, nullptr},
      {platform::qwordValue(1ull << 33), true, nullptr},
      {platform::multiStringValue(Strings{"1"}), std::nullopt, "registry: unsupported bool conversion for type []string"},
      {platform::binaryValue(Bytes{1}), std::nullopt, "registry: unsupported bool conversion for type []uint8"},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each case gets its own value name, so earlier cases cannot affect later ones.
    std::string name = "v" + std::to_string(i++);
    SCOPED_TRACE(name);
    raw("B", name, c.stored);
    Result<std::optional<bool>> got = GetBool(Paths{"HKCU/B/" + name});
    if (c.error != nullptr) {
      EXPECT_THAT(got, FailedWithMessage(c.error));
    } else {
      ASSERT_THAT(got, Succeeded());
      EXPECT_EQ(*got, c.want);
    }
  }
  // A missing value gives an empty result. A key path reads as a tree, which cannot convert.
  EXPECT_THAT(*GetBool(Paths{"HKCU/B/missing"}), std::nullopt);
  EXPECT_THAT(GetBool(Paths{"HKCU/B"}),
              FailedWithMessage("registry: unsupported bool conversion for type map[string]interface {}"));
}

// Integers that fit in 32 bits become DWORD whatever their input width, and larger ones become
// QWORD: 4294967295 is a DWORD, 4294967296 a QWORD. Bools become DWORD 1 or 0. Strings are stored
// as plain strings with %VAR% kept literal.
TEST_F(RegistryTest, PutStoresEachShapeWithItsType) {
  struct Case {
    Input value;
    RegistryValue want;
  } cases[] = {
      {true, platform::dwordValue(1)},
      {false, platform::dwordValue(0)},
      {std::uint32_t{0xFFFFFFFF}, platform::dwordValue(0xFFFFFFFF)},
      {std::uint64_t{0xFFFFFFFF}, platform::dwordValue(0xFFFFFFFF)},
      {std::int64_t{4294967295}, platform::dwordValue(0xFFFFFFFF)},
      {std::int64_t{4294967296}, platform::qwordValue(4294967296)},
      {std::int32_t{5}, platform::dwordValue(5)},
      {Bytes{1, 2, 3}, platform::binaryValue(Bytes{1, 2, 3})},
      {Strings{"a", "b"}, platform::multiStringValue(Strings{"a", "b"})},
      {std::string("%PATH%"), platform::stringValue("%PATH%")},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string name = "v" + std::to_string(i++);
    SCOPED_TRACE(name);
    ASSERT_THAT(Put(c.value, Paths{"HKCU/Software/Put/" + name}), Succeeded());
    EXPECT_EQ(rawValue("Software\\Put", name), c.want);
  }
  // A value path with no key stores the value directly under the hive root.
  ASSERT_THAT(PutBool(true, Paths{"HKCU/RootValue"}), Succeeded());
  EXPECT_EQ(rawValue("", "RootValue"), platform::dwordValue(1));
}

// Negative integers, unsupported widths, floats, trees and text with NUL characters are refused,
// with the NUL shown as \x00. The empty GetSubKeys afterwards shows the refusals created no key.
TEST_F(RegistryTest, PutRefusals) {
  struct Case {
    Input value;
    const char* error;
  } cases[] = {
      {std::int32_t{-1}, "registry: negative integers are not supported for DWORD/QWORD values"},
      {std::int64_t{-1}, "registry: negative integers are not supported for DWORD/QWORD values"},
      {std::int8_t{1}, "registry: unsupported value type int8"},
      {std::uint16_t{1}, "registry: unsupported value type uint16"},
      {1.5, "registry: unsupported value type float64"},
      {KeyTree{}, "registry: unsupported value type map[string]interface {}"},
      {std::string("a\0b", 3), "registry: text \"a\\x00b\" contains a NUL character"},
      {Strings{"ok", std::string("\0", 1)}, "registry: text \"\\x00\" contains a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_THAT(Put(c.value, Paths{"HKCU/Software/Refused/v"}), FailedWithMessage(c.error));
  }
  EXPECT_THAT(*GetSubKeys("HKCU/Software"), IsEmpty());  // nothing was created
  EXPECT_THAT(Put(std::string("x"), Paths{}), FailedWithMessage("registry: at least one key path is required"));
  // Paths are checked only as they are reached: the first path is written before the malformed
  // second one fails the call.
  EXPECT_THAT(Put(std::string("x"), Paths{"HKCU/Software/Written/v", "HKCU/Software/"}),
              FailedWithMessage("registry: path \"HKCU/Software/\" must end with a value name"));
  EXPECT_THAT(*Get(Paths{"HKCU/Software/Written/v"}), Optional(Value(std::string("x"))));
}

// A write-denied key is skipped, and its sub-key is not created. The call still succeeds once any
// path is written, and with two open paths the later one is written too.
TEST_F(RegistryTest, PutWritesEveryWritablePath) {
  deny("Software\\Locked", RegistryDenial::Write);
  ASSERT_THAT(Put(std::string("v"), Paths{"HKCU/Software/Locked/Sub/Name", "HKCU/Software/Open/Name"}), Succeeded());
  EXPECT_THAT(*Get(Paths{"HKCU/Software/Open/Name"}), Optional(Value(std::string("v"))));
  EXPECT_THAT(*GetSubKeys("HKCU/Software/Locked"), IsEmpty());

  ASSERT_THAT(Put(std::string("w"), Paths{"HKCU/Software/A/Name", "HKCU/Software/B/Name"}), Succeeded());
  EXPECT_THAT(*Get(Paths{"HKCU/Software/B/Name"}), Optional(Value(std::string("w"))));

  // Both denied: the error wraps the last denial, so the caller can tell.
  deny("Software\\Open", RegistryDenial::Write);
  Status both = Put(std::string("v"), Paths{"HKCU/Software/Locked/Name", "HKCU/Software/Open/Name"});
  EXPECT_THAT(both, FailedWithMessage("registry: write denied for all key paths: Access is denied."));
  EXPECT_THAT(both, FailedWith(Kind::AccessDenied));
  // The error kind and code are those of the wrapped denial.
  EXPECT_EQ(errors::codeOf(both.error()), 5);
}

}  // namespace
}  // namespace rix::common::registry
