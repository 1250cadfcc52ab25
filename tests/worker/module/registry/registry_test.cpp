// The registry module as workers see it, checked against what rixreg reads
// from the same registry.
#include "worker/module/registry/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/registry_directory.h"
#include "platform/registry_store.h"
#include "support/matchers.h"
#include "support/registry_sandbox.h"
#include "support/subprocess.h"
#include "worker/module/registry/values.h"
#include "worker/worker.h"

namespace rix::sync::worker::module {
namespace {

using rix::testing::ProgramExit;
using rix::testing::Succeeded;
using ::testing::HasSubstr;

// Shared by every script: the module, and a JSON-friendly view of what it
// returns (buffers as byte arrays, Errors as their message).
constexpr std::string_view kPrelude = R"js(
import registry, { set, get, list, del } from 'registry';
const show = (v) => v instanceof ArrayBuffer ? [...new Uint8Array(v)]
                  : v instanceof Error ? 'Error: ' + v.message
                  : v;
)js";

// Runs the built rixreg program from SYNC_BINARY_DIR's bin directory with the given arguments.
ProgramExit rixreg(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(SYNC_BINARY_DIR) + "/bin/rixreg");
  return rix::testing::runProgram(args);
}

// The data column rixreg shows for one value, "" when it does not exist.
std::string shown(const std::string& key, const std::string& name) {
  // A failed query, for example a missing value, gives "".
  ProgramExit r = rixreg({"query", key, "/v", name});
  if (r.status != 0) return "";
  // The value row is the first line holding a four-space run; the data column is whatever follows
  // that row's last four-space separator, e.g. "    dw    REG_DWORD    0x5" gives "0x5".
  const size_t end = r.out.find('\n', r.out.find("    "));
  const std::string row = r.out.substr(0, end);
  return row.substr(row.rfind("    ") + 4);
}

class RegistryModuleTest : public ::testing::Test {
 protected:
  // The worker is made here, after sandbox_, which is declared first, so the sandbox exists before
  // the worker and outlives it.
  void SetUp() override {
    Result<Worker> w = Worker::New();
    ASSERT_THAT(w, Succeeded());
    worker_.emplace(std::move(*w));
  }

  // Runs `body` after the prelude; the script leaves its answer in `out`.
  std::string run(std::string_view body) {
    engine::Context& ctx = worker_->context();
    Result<engine::Value> done = ctx.evalModule(std::string(kPrelude) + std::string(body), "test.js");
    if (!done) return "error: " + done.error().message();
    Result<engine::Value> out = ctx.getGlobal("out");
    if (!out) return "error: " + out.error().message();
    return ctx.toJson(out->get()).value_or("unserialisable");
  }

  // Marks the key under the current user's hive as denying writes, reads or both, so later calls
  // see the refusal.
  void deny(const std::string& key, platform::posix::RegistryDenial denial) {
    ASSERT_THAT(platform::posix::setDenial(platform::RegistryStore::current(), platform::RegistryHive::CurrentUser,
                                           key, denial),
                Succeeded());
  }

  rix::testing::RegistrySandbox sandbox_;
  std::optional<Worker> worker_;
};

TEST_F(RegistryModuleTest, TheModuleExportsItsFunctionsAndTypeNames) {
  // The default object lists the four functions and then the six type names, and each type
  // constant is its own name as a string.
  EXPECT_EQ(run(R"(
      import * as named from 'registry';
      globalThis.out = [Object.keys(registry), registry.list === named.list, registry.SZ,
                        [registry.EXPAND_SZ, registry.DWORD, registry.QWORD, registry.BINARY, registry.MULTI_SZ],
                        [qjsRegistrySetValue, qjsRegistryGetValue, qjsRegistryListSubKeys, qjsRegistryDeleteKey]
                            .map(f => f.name)];)"),
            R"([["set","get","list","del","SZ","EXPAND_SZ","DWORD","QWORD","BINARY","MULTI_SZ"],true,"SZ",)"
            R"(["EXPAND_SZ","DWORD","QWORD","BINARY","MULTI_SZ"],)"
            R"(["qjsRegistrySetValue","qjsRegistryGetValue","qjsRegistryListSubKeys","qjsRegistryDeleteKey"]])");
}

TEST_F(RegistryModuleTest, EveryTypeRoundTrips) {
  struct Case {
    const char* args;  // after path and name
    const char* read;  // [type, value] as get returns them
    const char* type;  // as rixreg shows it
    const char* data;
  } cases[] = {
      {"'hello w\xc3\xb6rld'", "[\"SZ\",\"hello w\xc3\xb6rld\"]", "REG_SZ", "hello w\xc3\xb6rld"},
      {"''", R"(["SZ",""])", "REG_SZ", ""},
      {"'expand_sz', '%PATH%;x'", R"(["EXPAND_SZ","%PATH%;x"])", "REG_EXPAND_SZ", "%PATH%;x"},
      // A number without a type is always a DWORD: the low 32 bits of its
      // integer part.
      {"5", R"(["DWORD",5])", "REG_DWORD", "0x5"},
      {"3.9", R"(["DWORD",3])", "REG_DWORD", "0x3"},
      {"-1", R"(["DWORD",4294967295])", "REG_DWORD", "0xffffffff"},
      {"2 ** 32 + 5", R"(["DWORD",5])", "REG_DWORD", "0x5"},
      {"'dword', 7", R"(["DWORD",7])", "REG_DWORD", "0x7"},
      {"'QWORD', 2 ** 40", R"(["QWORD",1099511627776])", "REG_QWORD", "0x10000000000"},
      // Above the signed range a QWORD reads back negative.
      {"'QWORD', -2", R"(["QWORD",-2])", "REG_QWORD", "0xfffffffffffffffe"},
      {"'QWORD', 1e300", R"(["QWORD",9223372036854776000])", "REG_QWORD", "0x7fffffffffffffff"},
      {"'QWORD', NaN", R"(["QWORD",0])", "REG_QWORD", "0x0"},
      {"new Uint8Array([0, 255, 16]).buffer", R"(["BINARY",[0,255,16]])", "REG_BINARY", "00FF10"},
      {"new ArrayBuffer(0)", R"(["BINARY",[]])", "REG_BINARY", ""},
      {"['a', 'b c']", R"(["MULTI_SZ",["a","b c"]])", "REG_MULTI_SZ", "a\\0b c"},
      {"'multi_sz', []", R"(["MULTI_SZ",[]])", "REG_MULTI_SZ", ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string name = "v" + std::to_string(i++);
    // Written with forward slashes and read back with escaped backslashes, so both separators are
    // exercised.
    EXPECT_EQ(run("const r = set('HKCU/Software/Types', '" + name + "', " + c.args + ");\n" +
                  "const g = get('HKCU\\\\Software\\\\Types', '" + name + "');\n" +
                  "globalThis.out = [r, g.type, show(g.value)];"),
              std::string("[null,") + (c.read + 1));  // undefined serialises as null in an array
    ProgramExit q = rixreg({"query", "HKCU\\Software\\Types", "/v", name});
    // rixreg prints name, type and data separated by four spaces.
    EXPECT_THAT(q.out, HasSubstr(name + "    " + c.type + "    " + c.data + "\n"));
  }
  // The whole key, in creation order.
  EXPECT_EQ(run("globalThis.out = get('HKCU/Software/Types').slice(0, 2);"),
            "[{\"name\":\"v0\",\"type\":\"SZ\",\"value\":\"hello w\xc3\xb6rld\"},"
            R"({"name":"v1","type":"SZ","value":""}])");
}

// A write is attempted only when the value differs, so with writing denied
// an identical set still succeeds and any change is refused.
TEST_F(RegistryModuleTest, AnUnchangedValueIsNotWrittenAgain) {
  // Writes each of the six types once, unrestricted; each set returns undefined.
  ASSERT_EQ(run(R"(
      const k = 'HKCU\\Software\\Same';
      globalThis.out = [set(k, 'sz', 'text'), set(k, 'expand', 'EXPAND_SZ', '%X%'), set(k, 'dw', 5),
                        set(k, 'qw', 'QWORD', 2 ** 40), set(k, 'bin', new Uint8Array([1, 2]).buffer),
                        set(k, 'multi', ['a', 'b'])].every(r => r === undefined);)"),
            "true");
  // From here on, any real write to the key fails with "Access is denied.".
  deny("Software\\Same", platform::posix::RegistryDenial::Write);
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"set(k, 'sz', 'text')", "null"},
      {"set(k, 'sz', 'EXPAND_SZ', 'text')", "null"},  // either string type matches either
      {"set(k, 'expand', '%X%')", "null"},
      {"set(k, 'dw', 2 ** 32 + 5)", "null"},  // the same low 32 bits
      {"set(k, 'dw', 5.7)", "null"},
      {"set(k, 'qw', 'QWORD', 2 ** 40)", "null"},
      {"set(k, 'bin', new Uint8Array([1, 2]).buffer)", "null"},
      {"set(k, 'multi', ['a', 'b'])", "null"},
      {"set(k, 'sz', 'other')", R"("Error: Access is denied.")"},
      {"set(k, 'dw', 'QWORD', 5)", R"("Error: Access is denied.")"},
      {"set(k, 'qw', 'DWORD', 2 ** 40)", R"("Error: Access is denied.")"},
      {"set(k, 'bin', new Uint8Array([1]).buffer)", R"("Error: Access is denied.")"},
      {"set(k, 'multi', ['a'])", R"("Error: Access is denied.")"},
      {"set(k, 'multi', ['a', 'b', 'c'])", R"("Error: Access is denied.")"},
      {"set(k, 'new', 'text')", R"("Error: Access is denied.")"},
      // A value of the wrong kind never counts as unchanged, so the
      // mismatch is reported even when its text would match.
      {"set(k, 'dw', 'DWORD', '5')", R"("Error: Access is denied.")"},
  };
  // A null result shows the comparison found the value unchanged and wrote nothing; a type change
  // such as DWORD to QWORD, a different length or item count, or a new name is refused. 2 ** 32 +
  // 5 and 5.7 both count as 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(run(std::string("const k = 'HKCU/Software/Same'; const r = ") + c.call +
                  "; globalThis.out = r === undefined ? null : show(r);"),
              c.result);
  }
  // The refused writes left the stored DWORD at its first value.
  EXPECT_EQ(shown("HKCU\\Software\\Same", "dw"), "0x5");
}

TEST_F(RegistryModuleTest, SetReturnsAnErrorForWhatItCannotWrite) {
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"set('HKCU/S/A', 'n')", "registry.set requires 3 or 4 arguments: set(path, name, [type], value)"},
      {"set('HKCU/S/A', 'n', 'SZ', 'x', 1)", "registry.set requires 3 or 4 arguments: set(path, name, [type], value)"},
      {"set('HKCU/S/A', 'n', {})", "cannot auto-detect type for value, please specify: set(path, name, type, value)"},
      {"set('HKCU/S/A', 'n', null)", "cannot auto-detect type for value, please specify: set(path, name, type, value)"},
      {"set('HKCU/S/A', 'n', new Uint8Array(2))",
       "cannot auto-detect type for value, please specify: set(path, name, type, value)"},
      {"set('HKCU/S/B', 'n', 'SZ', 5)", "REG_SZ requires string"},
      {"set('HKCU/S/B', 'n', 'EXPAND_SZ', ['x'])", "REG_EXPAND_SZ requires string"},
      {"set('HKCU/S/B', 'n', 'DWORD', '5')", "REG_DWORD requires number"},
      {"set('HKCU/S/B', 'n', 'QWORD', 5n)", "REG_QWORD requires number"},
      {"set('HKCU/S/B', 'n', 'BINARY', new Uint8Array(2))", "REG_BINARY requires ArrayBuffer"},
      {"set('HKCU/S/B', 'n', 'MULTI_SZ', 'a')", "REG_MULTI_SZ requires array of strings"},
      {"set('HKCU/S/B', 'n', 'MULTI_SZ', ['a', 1])", "REG_MULTI_SZ array must contain only strings"},
      {"set('HKCU/S/B', 'n', 'MULTI_SZ', ['a', , 'b'])", "REG_MULTI_SZ array must contain only strings"},
      {"set('HKCU/S/B', 'n', 'reg_sz', 'x')", "unsupported registry type: REG_SZ"},
      {"set('HKCU/S/B', 'n', 'none', 'x')", "unsupported registry type: NONE"},
      // A NUL would cut the string short for every reader.
      {"set('HKCU/S/B', 'n', 'a\\0b')", "REG_SZ string contains a NUL character"},
      {"set('HKCU/S/B', 'n', ['a', 'b\\0c'])", "REG_MULTI_SZ string contains a NUL character"},
  };
  // Type names match in any case but are reported upper-cased, so 'reg_sz' fails as "REG_SZ"; a
  // typed array is not an ArrayBuffer, a hole in an array is not a string, and a BigInt is not a
  // number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(run(std::string("const r = ") + c.call + "; globalThis.out = [r instanceof Error, r.message];"),
              std::string(R"([true,")") + c.message + R"("])");
  }
  // Argument and type-detection errors come before the key is made; a value
  // refused for its type leaves the new, empty key behind.
  EXPECT_EQ(run("globalThis.out = list('HKCU/S');"), R"(["B"])");
  EXPECT_EQ(run("globalThis.out = get('HKCU/S/B');"), "[]");
}

TEST_F(RegistryModuleTest, PathsMustNameAKeyOfTheThreeRoots) {
  // As JavaScript literals: "\\\\" is one backslash.
  for (const char* path : {"hkcu/Software", R"(Hkcu\\Software)", R"(HKU\\S-1-5-18)", R"(HKEY_USERS\\x)", R"(HKCC\\x)",
                           R"(HKEY_CURRENT_CONFIG\\x)", "HKCU", "HKCUSoftware", R"(Software\\x)", "", R"(\\HKCU\\x)"}) {
    SCOPED_TRACE(path);
    const std::string quoted = std::string("'") + path + "'";
    // Every bad path gives the same "unsupported registry root" Error from set, get, del and
    // qjsRegistryListSubKeys, while list returns an empty array instead.
    EXPECT_EQ(run("globalThis.out = [set(" + quoted + ", 'n', 1), get(" + quoted + "), del(" + quoted + ")," +
                  " qjsRegistryListSubKeys(" + quoted + "), list(" + quoted + ")].map(show);"),
              R"(["Error: unsupported registry root","Error: unsupported registry root",)"
              R"("Error: unsupported registry root","Error: unsupported registry root",[]])");
  }
  // Blanks around the path go; every root name and both separators work.
  EXPECT_EQ(run(R"(
      globalThis.out = [set(' HKEY_CURRENT_USER/Software\\Paths ', 'n', 1), show(get('HKCU\\Software/Paths', 'n')),
                        set('HKLM\\SOFTWARE\\Paths', 'n', 2), show(get('HKEY_LOCAL_MACHINE/SOFTWARE/Paths', 'n')),
                        set('HKCR/.paths', 'n', 3), show(get('HKEY_CLASSES_ROOT\\.paths', 'n')),
                        list('HKCU\\'), list('HKCU/Software/')];)"),
            R"([null,{"type":"DWORD","value":1},null,{"type":"DWORD","value":2},null,{"type":"DWORD","value":3},)"
            R"(["Software"],["Paths"]])");
  // rixreg finds the HKLM and HKCR values where the module wrote them.
  EXPECT_EQ(shown("HKLM\\SOFTWARE\\Paths", "n"), "0x2");
  EXPECT_EQ(shown("HKCR\\.paths", "n"), "0x3");
}

TEST_F(RegistryModuleTest, NamesNeverReachAnotherKey) {
  // Key names of 255 characters are accepted and 256 refused; value names are refused at 16384
  // characters.
  const std::string long255(255, 'k');
  const std::string long256(256, 'k');
  struct Case {
    std::string call;
    std::string result;
  } cases[] = {
      // ".." is a key name like any other: the key is made below Rix.
      {"set('HKCU/Software/Rix/../Evil', 'n', 1)", "null"},
      {"set('HKCU/Software//Empty', 'n', 1)", R"("Error: The specified path is invalid.")"},
      {"set('HKCU//Software', 'n', 1)", R"("Error: The specified path is invalid.")"},
      {"set('HKCU/Software/Nul\\0Cut', 'n', 1)", R"("Error: registry key path contains a NUL character")"},
      {"get('HKCU/Software/Nul\\0Cut')", R"("Error: registry key path contains a NUL character")"},
      {"set('HKCU/Software/Rix', 'a\\0b', 1)", R"("Error: registry value name contains a NUL character")"},
      {"del('HKCU/Software/Rix', 'a\\0b')", R"("Error: registry value name contains a NUL character")"},
      {"set('HKCU/Software/" + long255 + "', 'n', 1)", "null"},
      {"set('HKCU/Software/" + long256 + "/x', 'n', 1)",
       R"("Error: registry key name is longer than 255 characters")"},
      {"set('HKCU/Software/Rix', 'v'.repeat(16384), 1)",
       R"("Error: registry value name is longer than 16383 characters")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(run("const r = " + c.call + "; globalThis.out = r === undefined ? null : show(r);"), c.result);
  }
  // rixreg finds the value under a key literally named "..", below Rix.
  EXPECT_EQ(shown("HKCU\\Software\\Rix\\..\\Evil", "n"), "0x1");
  // Sorted because only the set of names matters here; Rix holds one sub-key, "..".
  EXPECT_EQ(run("globalThis.out = [list('HKCU/Software').sort(), list('HKCU/Software/Rix')];"),
            "[[\"Rix\",\"" + long255 + "\"],[\"..\"]]");
}

TEST_F(RegistryModuleTest, MissingKeysAndValuesAreNoErrors) {
  ASSERT_EQ(run(R"(
      set('HKCU/Software/App/b', 'v', 1); set('HKCU/Software/App/A/Deep', 'v', 1); set('HKCU/Software/App', 'v', 1);
      globalThis.out = 0;)"),
            "0");
  // Missing keys and values read as null (undefined in the array), list gives [], and deleting
  // something missing returns undefined.
  EXPECT_EQ(run(R"(
      globalThis.out = [get('HKCU/Software/Gone'), get('HKCU/Software/Gone', 'v'), get('HKCU/Software/App', 'gone'),
                        list('HKCU/Software/Gone'), list('HKCU/Software/App'),
                        del('HKCU/Software/Gone'), del('HKCU/Software/Gone', 'v'), del('HKCU/Software/App', 'gone')];)"),
            R"([null,null,null,[],["A","b"],null,null,null])");
  // Deleting needs a key without sub-keys; the root is never deleted.
  EXPECT_EQ(run(R"(
      globalThis.out = [show(del('HKCU/Software/App/A')), del('HKCU/Software/App', 'v'),
                        get('HKCU/Software/App', 'v'), del('HKCU/Software/App/b'), list('HKCU/Software/App'),
                        show(del('HKCU\\'))];)"),
            R"(["Error: Access is denied.",null,null,null,["A"],"Error: Access is denied."])");
  // App still exists with no values, so it reads as [], while its deleted value reads as null.
  EXPECT_EQ(run("globalThis.out = [show(get('HKCU/Software/App')), show(get('HKCU/Software/App', 'v'))];"),
            "[[],null]");
}

TEST_F(RegistryModuleTest, RefusalsAreReturnedAndAFailedListIsEmpty) {
  ASSERT_EQ(run("set('HKCU/Software/Locked/Sub', 'v', 1); globalThis.out = 0;"), "0");
  deny("Software\\Locked", platform::posix::RegistryDenial::Both);
  // A denied read is a returned Error carrying kind "AccessDenied" and code 5. list swallows the
  // refusal as [], as it does a call with no path, while qjsRegistryListSubKeys returns the Error.
  EXPECT_EQ(run(R"(
      const e = get('HKCU/Software/Locked', 'v');
      globalThis.out = [e instanceof Error, e.message, e.kind, e.code, show(set('HKCU/Software/Locked', 'v', 2)),
                        show(qjsRegistryListSubKeys('HKCU/Software/Locked')), list('HKCU/Software/Locked'),
                        show(list())];)"),
            R"([true,"Access is denied.","AccessDenied",5,"Error: Access is denied.","Error: Access is denied.",[],[]])");
  // Wrong argument counts also come back as Error values, each with its own message.
  EXPECT_EQ(run("globalThis.out = [show(qjsRegistryListSubKeys()), show(get()), show(del())];"),
            R"x(["Error: registry.list requires 1 argument: list(path)","Error: registry.get requires 1 or 2 arguments",)x"
            R"x("Error: registry.del requires 1 or 2 arguments: del(path, [valueName])"])x");
}

// Values of types scripts have no name for: listed by name only, read
// singly as their bytes, or as a string list when the bytes are one.
TEST_F(RegistryModuleTest, ValuesOfOtherTypes) {
  // rixreg writes two REG_NONE values; add[3] is the value name once the command and key are
  // inserted in front.
  for (std::vector<std::string> add : {std::vector<std::string>{"/v", "none", "/t", "REG_NONE", "/d", "0102"},
                                       {"/v", "list", "/t", "REG_NONE", "/d", "61000000620000000000"}}) {
    add.insert(add.begin(), {"add", "HKCU\\Software\\Odd"});
    add.push_back("/f");
    ASSERT_EQ(rixreg(add).status, 0) << add[3];
  }
  // Opened directly from the store to write types rixreg is not used for here: a big-endian DWORD
  // and a DWORD with only two bytes.
  Result<platform::RegistryKey> key = platform::RegistryStore::current().openKey(
      platform::RegistryHive::CurrentUser, "Software\\Odd", platform::regaccess::kSetValue);
  ASSERT_THAT(key, Succeeded());
  ASSERT_THAT(key->setValue("big", platform::RegistryValue{platform::regtype::kDwordBigEndian, {0, 0, 0, 1}}),
              Succeeded());
  // An integer whose data has the wrong width cannot be read as one.
  ASSERT_THAT(key->setValue("short", platform::RegistryValue{platform::regtype::kDword, {1, 2}}), Succeeded());

  // Reading the whole key lists types without a script name as UNKNOWN with no value, while the
  // short DWORD appears with value 0.
  EXPECT_EQ(run("globalThis.out = get('HKCU/Software/Odd');"),
            R"([{"name":"none","type":"UNKNOWN"},{"name":"list","type":"UNKNOWN"},{"name":"big","type":"UNKNOWN"},)"
            R"({"name":"short","type":"DWORD","value":0}])");
  // Read singly, an unknown type gives its bytes, a REG_NONE value whose bytes form a string list
  // reads as MULTI_SZ, and the short DWORD is an Error.
  EXPECT_EQ(run(R"(
      globalThis.out = ['none', 'list', 'big', 'short'].map(n => get('HKCU/Software/Odd', n))
          .map(r => r instanceof Error ? show(r) : [r.type, show(r.value)]);)"),
            R"([["UNKNOWN",[1,2]],["MULTI_SZ",["a","b"]],["UNKNOWN",[0,0,0,1]],"Error: invalid REG_DWORD data of 2 bytes"])");
}

TEST(DecodeUtf16MultiSz, ReadsOnlyWellFormedLists) {
  using Bytes = std::vector<std::uint8_t>;
  using Strings = std::vector<std::string>;
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<Strings> items;
  } cases[] = {
      {"one string", {'a', 0, 0, 0}, Strings{"a"}},
      {"two strings", {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}, Strings{"a", "b"}},
      {"the first empty item ends it", {'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0}, Strings{"a"}},
      {"unpaired surrogate", {0x00, 0xD8, 'x', 0, 0, 0}, Strings{"\xEF\xBF\xBDx"}},
      {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE, 0, 0}, Strings{"\xF0\x9F\x98\x80"}},
      {"too short", {0, 0}, std::nullopt},
      {"odd length", {'a', 0, 0, 0, 0}, std::nullopt},
      {"no final NUL", {'a', 0, 'b', 0}, std::nullopt},
      {"empty first item", {0, 0, 'a', 0, 0, 0}, std::nullopt},
      {"only NULs", {0, 0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // nullopt means the bytes are refused: they must have even length, end in a NUL and have a
    // non-empty first item, and the first empty item ends the list.
    EXPECT_EQ(decodeUtf16MultiSz(c.bytes), c.items);
  }
}

}  // namespace
}  // namespace rix::sync::worker::module
