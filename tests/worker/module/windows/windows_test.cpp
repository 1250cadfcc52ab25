// The windows module as workers see it: scripts run by sync-run, with the
// registry read back by rixreg and the shortcuts by lnkinfo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/registry_directory.h"
#include "platform/registry_store.h"
#include "support/built_tools.h"
#include "support/matchers.h"
#include "support/registry_sandbox.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix::sync::worker::module {
namespace {

namespace fs = std::filesystem;
using platform::posix::RegistryDenial;
using rix::testing::ProgramExit;
using rix::testing::Succeeded;
using ::testing::HasSubstr;
using ::testing::Not;

using rix::testing::kSyncRun;
// The registry tool built beside sync-run, used to prepare keys and read them back outside the
// scripts.
const std::string kRixreg = std::string(SYNC_BINARY_DIR) + "/bin/rixreg";

// Every script starts with the module and prints what its calls return
// (undefined as null, an Error as its message).
constexpr std::string_view kPrelude = R"js(
import win from 'windows';
const show = (...results) => console.log(JSON.stringify(results.map(r => r instanceof Error ? r.message : r)));
)js";

// The data column rixreg shows for a value, none when there is no such value.
std::optional<std::string> registryValue(const std::string& key, const std::string& name) {
  // rixreg query takes /ve for a key's default value and /v <name> for a named one; an empty name
  // here selects the default.
  std::vector<std::string> args = {kRixreg, "query", key};
  if (name.empty()) {
    args.push_back("/ve");
  } else {
    args.insert(args.end(), {"/v", name});
  }
  ProgramExit r = rix::testing::runProgram(args);
  // A failed query, such as a missing key or value, becomes no value.
  if (r.status != 0) return std::nullopt;
  // The row is the output up to the newline after the first run of four spaces, and the data is
  // whatever follows the last run of four spaces in that row, so a value with empty data comes
  // back as an empty string.
  const std::string row = r.out.substr(0, r.out.find('\n', r.out.find("    ")));
  return row.substr(row.rfind("    ") + 4);
}

// A key exists exactly when rixreg can query it.
bool keyExists(const std::string& key) { return rix::testing::runProgram({kRixreg, "query", key}).status == 0; }

std::optional<std::string> lnkField(const fs::path& file, std::string_view field) {
  // lnkinfo is looked up on PATH; each field is a tab-indented "Name: value" line.
  ProgramExit info = rix::testing::runProgram({"lnkinfo", file.string()}, {}, {.searchPath = true});
  const size_t at = info.out.find("\t" + std::string(field));
  if (info.status != 0 || at == std::string::npos) return std::nullopt;
  // The value runs from after the first ": " past the field name to the end of that line.
  const size_t value = info.out.find(": ", at) + 2;
  return info.out.substr(value, info.out.find('\n', value) - value);
}

// Each script runs in its own sync-run process, so the registry and the temporary Start-menu
// folders are the only state carried from one run to the next within a test.
class WindowsModuleTest : public ::testing::Test {
 protected:
  // These mirror the Start-menu layout under the APPDATA and ProgramData values that run sets.
  fs::path userPrograms() const { return dir_.path() / "AppData/Microsoft/Windows/Start Menu/Programs"; }
  fs::path machinePrograms() const { return dir_.path() / "ProgramData/Microsoft/Windows/Start Menu/Programs"; }

  // Runs `body` after the prelude with the Start-menu roots in the
  // temporary directory; `env` adds to or replaces them.
  ProgramExit run(const std::string& body, std::vector<std::string> env = {}) const {
    // The defaults are inserted before the caller's entries, so an entry such as "APPDATA="
    // follows the default for the same name.
    env.insert(env.begin(), {"APPDATA=" + (dir_.path() / "AppData").string(),
                             "ProgramData=" + (dir_.path() / "ProgramData").string()});
    return rix::testing::runProgram({kSyncRun, std::string(kPrelude) + body}, {}, {.env = env});
  }

  // Sets how the current registry store refuses access to a key until changed again;
  // RegistryDenial::None lifts it. A failed assertion leaves only this helper, not the test.
  void deny(platform::RegistryHive hive, const std::string& key, RegistryDenial denial) {
    ASSERT_THAT(platform::posix::setDenial(platform::RegistryStore::current(), hive, key, denial), Succeeded());
  }

  rix::testing::TempDir dir_;
  rix::testing::RegistrySandbox sandbox_;
};

// The default export and the namespace import expose the same four functions in this order, and
// four qjsInstaller globals exist under their own names.
TEST_F(WindowsModuleTest, TheModuleExportsItsFourFunctions) {
  ProgramExit r = run(R"(
      import * as named from 'windows';
      console.log(JSON.stringify([Object.keys(win), Object.keys(win).every(k => win[k] === named[k]),
                                  [qjsInstallerCreateCustomProtocol, qjsInstallerRemoveCustomProtocol,
                                   qjsInstallerCreateShortcut, qjsInstallerRemoveShortcut].map(f => f.name)]));)");
  EXPECT_EQ(r.out,
            R"([["registerCustomProtocol","unregisterCustomProtocol","createStartMenuShortcut",)"
            R"("removeStartMenuShortcut"],true,["qjsInstallerCreateCustomProtocol","qjsInstallerRemoveCustomProtocol",)"
            R"("qjsInstallerCreateShortcut","qjsInstallerRemoveShortcut"]])"
            "\n");
}

TEST_F(WindowsModuleTest, AProtocolIsRegisteredUnderItsLowerCasedScheme) {
  // The name is trimmed and lower-cased and the path trimmed; 'System' with a capital still
  // registers for the user.
  ProgramExit r = run(R"(
      show(win.registerCustomProtocol(' MyApp ', '  /opt/my app/app.exe  '),
           win.registerCustomProtocol('web+tool', '/opt/t.exe', 'System'),
           win.registerCustomProtocol('machine', '/opt/m.exe', 'system'));)");
  ASSERT_EQ(r.out, "[null,null,null]\n") << r.err;
  // A registration writes a default value "<scheme> Protocol", an empty "URL Protocol" value, and
  // a command that quotes the path and passes "%1".
  EXPECT_EQ(registryValue("HKCU\\Software\\Classes\\myapp", ""), "myapp Protocol");
  EXPECT_EQ(registryValue("HKCU\\Software\\Classes\\myapp", "URL Protocol"), "");
  EXPECT_EQ(registryValue("HKCU\\Software\\Classes\\myapp\\shell\\open\\command", ""),
            R"("/opt/my app/app.exe" "%1")");
  // The subkey listed under Classes carries the lower-cased name, not the name as passed.
  EXPECT_THAT(rix::testing::runProgram({kRixreg, "query", "HKCU\\Software\\Classes"}).out,
              HasSubstr("\\Classes\\myapp\n"));
  // Only the exact word "system" means the machine.
  EXPECT_EQ(registryValue("HKCU\\Software\\Classes\\web+tool\\shell\\open\\command", ""), R"("/opt/t.exe" "%1")");
  EXPECT_EQ(registryValue("HKLM\\Software\\Classes\\machine\\shell\\open\\command", ""), R"("/opt/m.exe" "%1")");
  // A machine registration writes under HKLM only.
  EXPECT_FALSE(keyExists("HKCU\\Software\\Classes\\machine"));
}

// With overwrite false an existing registration is checked first; with
// writing denied on the key, a call that writes at all fails.
TEST_F(WindowsModuleTest, OverwriteFalseKeepsAnotherRegistration) {
  // Three keys are prepared: 'tool' registered by the module, 'bare' holding only a default value,
  // and an empty 'locked'; writes to tool and reads of locked are then denied.
  ASSERT_EQ(run("show(win.registerCustomProtocol('tool', '/opt/t.exe'));").out, "[null]\n");
  ASSERT_EQ(rix::testing::runProgram({kRixreg, "add", "HKCU\\Software\\Classes\\bare", "/ve", "/d", "bare Protocol"})
                .status,
            0);
  ASSERT_EQ(rix::testing::runProgram({kRixreg, "add", "HKCU\\Software\\Classes\\locked"}).status, 0);
  deny(platform::RegistryHive::CurrentUser, "Software\\Classes\\tool", RegistryDenial::Write);
  deny(platform::RegistryHive::CurrentUser, "Software\\Classes\\locked", RegistryDenial::Read);
  // With writes to tool denied, the first two calls still succeed: the same path, even after
  // trimming and upper case, matches the existing registration and nothing is written. A different
  // path is refused, the string 'false' is not the boolean and so overwrites into the denied
  // write, 'bare' without the module's command counts as another registration, and unreadable
  // 'locked' fails the check itself.
  ProgramExit r = run(R"(
      show(win.registerCustomProtocol('tool', '/opt/t.exe', undefined, false),
           win.registerCustomProtocol(' TOOL ', ' /opt/t.exe ', 'user', false),
           win.registerCustomProtocol('tool', '/opt/other.exe', undefined, false),
           win.registerCustomProtocol('tool', '/opt/t.exe', undefined, 'false'),
           win.registerCustomProtocol('bare', '/opt/b.exe', undefined, false),
           win.registerCustomProtocol('locked', '/opt/l.exe', undefined, false));)");
  EXPECT_EQ(r.out,
            R"([null,null,"protocol 'tool' already exists; pass overwrite=true to replace",)"
            R"("failed to create registry key: Access is denied.",)"
            R"("protocol 'bare' already exists; pass overwrite=true to replace",)"
            R"("failed to check existing protocol: Access is denied."])"
            "\n");

  // Once writes are allowed again, the default overwrite replaces tool's command.
  deny(platform::RegistryHive::CurrentUser, "Software\\Classes\\tool", RegistryDenial::None);
  EXPECT_EQ(run("show(win.registerCustomProtocol('tool', '/opt/new.exe'));").out, "[null]\n");
  EXPECT_EQ(registryValue("HKCU\\Software\\Classes\\tool\\shell\\open\\command", ""), R"("/opt/new.exe" "%1")");
}

TEST_F(WindowsModuleTest, ProtocolArgumentsAreChecked) {
  // Registering trims the name, so all spaces reads as no string, and checks the lower-cased name
  // against its pattern; unregistering checks the name as given against a pattern that allows
  // upper case, so a leading space fails. A second argument to unregister counts as a missing
  // name.
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"registerCustomProtocol('x')", "missing required argument(s): protocol name and app path"},
      {"registerCustomProtocol('  ', '/a')", "protocol name argument must be a string"},
      {"registerCustomProtocol(5, '/a')", "protocol name argument must be a string"},
      {"registerCustomProtocol('x', 5)", "app path argument must be a string"},
      {"registerCustomProtocol('1abc', '/a')", "protocol must match ^[a-z][a-z0-9+.-]*$ pattern"},
      {"registerCustomProtocol('my app', '/a')", "protocol must match ^[a-z][a-z0-9+.-]*$ pattern"},
      {"registerCustomProtocol('a/../b', '/a')", "protocol must match ^[a-z][a-z0-9+.-]*$ pattern"},
      {"registerCustomProtocol('a\\\\b', '/a')", "protocol must match ^[a-z][a-z0-9+.-]*$ pattern"},
      {"registerCustomProtocol('ab', '/a\\0b')", "app path argument contains a NUL character"},
      {"unregisterCustomProtocol()", "protocol name argument is required"},
      {"unregisterCustomProtocol('a', 'b')", "protocol name argument is required"},
      {"unregisterCustomProtocol('')", "protocol name argument must be a string"},
      {"unregisterCustomProtocol(' myapp')", "invalid protocol name: must match ^[a-zA-Z][a-zA-Z0-9+.-]*$ pattern"},
      {"unregisterCustomProtocol('9x')", "invalid protocol name: must match ^[a-zA-Z][a-zA-Z0-9+.-]*$ pattern"},
      {"unregisterCustomProtocol('x/..')", "invalid protocol name: must match ^[a-zA-Z][a-zA-Z0-9+.-]*$ pattern"},
  };
  std::string script;
  std::string want;
  // Each case becomes one show line, expected to print a JSON array holding just its message; none
  // of these messages has a quote or backslash needing escape.
  for (const Case& c : cases) {
    script += std::string("show(win.") + c.call + ");\n";
    want += std::string("[\"") + c.message + "\"]\n";
  }
  ProgramExit r = run(script);
  EXPECT_EQ(r.out, want) << r.err;
  // No case reached the registry: not even HKCU\Software was created.
  EXPECT_FALSE(keyExists("HKCU\\Software"));
}

TEST_F(WindowsModuleTest, UnregisteringDeletesTheUsersKeysOnly) {
  // 'busy' is registered for both the user and the machine, and a DefaultIcon subkey the module
  // did not write is then added to the user's key.
  ASSERT_EQ(run(R"(
      show(win.registerCustomProtocol('gone', '/opt/g.exe'), win.registerCustomProtocol('busy', '/opt/b.exe'),
           win.registerCustomProtocol('busy', '/opt/b.exe', 'system'));)")
                .out,
            "[null,null,null]\n");
  ASSERT_EQ(rix::testing::runProgram({kRixreg, "add", "HKCU\\Software\\Classes\\busy\\DefaultIcon"}).status, 0);
  // Names match case-insensitively ('Gone' removes 'gone'), and unregistering an absent protocol
  // is not an error.
  ProgramExit r = run(R"(
      show(win.unregisterCustomProtocol('Gone'), win.unregisterCustomProtocol('never'),
           win.unregisterCustomProtocol('busy'));)");
  // Deleting the user's busy key ends in Access is denied, reported with the key path relative to
  // its hive.
  EXPECT_EQ(r.out, R"([null,null,"failed to delete registry key 'Software\\Classes\\busy': Access is denied."])"
                   "\n");
  EXPECT_FALSE(keyExists("HKCU\\Software\\Classes\\gone"));
  // What was deleted before the refusal stays deleted.
  EXPECT_FALSE(keyExists("HKCU\\Software\\Classes\\busy\\shell"));
  EXPECT_TRUE(keyExists("HKCU\\Software\\Classes\\busy\\DefaultIcon"));
  // The machine registration of the same name is left alone.
  EXPECT_EQ(registryValue("HKLM\\Software\\Classes\\busy\\shell\\open\\command", ""), R"("/opt/b.exe" "%1")");
}

TEST_F(WindowsModuleTest, AShortcutLinksToTheProgramAndRegistersItsAumid) {
  // All three arguments are trimmed before use; the progress log goes to stdout ahead of the
  // result line.
  ProgramExit r = run("show(win.createStartMenuShortcut(' My App ', ' /opt/my app/myapp.exe ', ' Brindle.MyApp '));");
  const fs::path link = userPrograms() / "My App.lnk";
  EXPECT_EQ(r.out, "[createShortcut] Creating shortcut at: " + link.string() +
                       "\n"
                       "[createShortcut] Target: /opt/my app/myapp.exe\n"
                       "[createShortcut] AUMID: Brindle.MyApp\n"
                       "[createShortcut] Initializing COM...\n"
                       "[createShortcut] Creating WScript.Shell object...\n"
                       "[createShortcut] Creating shortcut via WScript.Shell::CreateShortcut...\n"
                       "[createShortcut] Setting TargetPath...\n"
                       "[createShortcut] Setting WorkingDirectory to: /opt/my app\n"
                       "[createShortcut] Saving shortcut...\n"
                       "[createShortcut] Shortcut file created successfully\n"
                       "[createShortcut] Registering AUMID in registry...\n"
                       "[createShortcut] AUMID registered successfully\n"
                       "[createShortcut] Shortcut creation complete!\n"
                       "[null]\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lnkField(link, "Local path"), "/opt/my app/myapp.exe");
  // The working directory is the target's parent folder.
  EXPECT_EQ(lnkField(link, "Working directory"), "/opt/my app");
  // The Programs folder created along the way has no group or other write permission.
  const fs::perms mode = fs::status(userPrograms()).permissions();
  EXPECT_EQ(mode & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
  // The AUMID is stored under the lower-cased executable name without ".exe", and App Paths gets
  // the executable's file name with its full path as the default value.
  EXPECT_EQ(registryValue("HKCU\\Software\\Classes\\AppUserModel\\ComponentModel\\myapp", "AppUserModel.ID"),
            "Brindle.MyApp");
  EXPECT_EQ(registryValue("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\myapp.exe", ""),
            "/opt/my app/myapp.exe");

  // The machine's Start menu; the AUMID stays the user's.
  r = run("show(win.createStartMenuShortcut('Tool', 'tool.v2.exe', 'Brindle.Tool', 'system'));");
  // A bare file name gets "." as its working directory; only the final ".exe" is stripped for the
  // AUMID key, leaving "tool.v2", which goes under HKCU even for a machine shortcut.
  EXPECT_THAT(r.out, HasSubstr("Setting WorkingDirectory to: .\n"));
  EXPECT_EQ(lnkField(machinePrograms() / "Tool.lnk", "Local path"), "tool.v2.exe");
  EXPECT_EQ(registryValue("HKCU\\Software\\Classes\\AppUserModel\\ComponentModel\\tool.v2", "AppUserModel.ID"),
            "Brindle.Tool");
}

TEST_F(WindowsModuleTest, AnExistingShortcutIsReplacedUnlessOverwriteIsFalse) {
  // Overwrite defaults to true, so the second call replaces the first link; the third, with false,
  // is refused and the link still points at /opt/two.
  ProgramExit r = run(R"(
      show(win.createStartMenuShortcut('App', '/opt/one/app.exe', 'A.B'));
      show(win.createStartMenuShortcut('App', '/opt/two/app.exe', 'A.B'));
      show(win.createStartMenuShortcut('App', '/opt/three/app.exe', 'A.B', undefined, false));)");
  // The first result is followed directly by the second call's log.
  EXPECT_THAT(r.out, HasSubstr("[null]\n[createShortcut]"));
  EXPECT_THAT(r.out, HasSubstr("\n[\"shortcut 'App' already exists; pass overwrite=true to replace\"]\n"));
  EXPECT_EQ(lnkField(userPrograms() / "App.lnk", "Local path"), "/opt/two/app.exe");

  // The string 'false' is not the boolean false, so this call replaces the link.
  r = run("show(win.createStartMenuShortcut('App', '/opt/four/app.exe', 'A.B', 'user', 'false'));");
  EXPECT_THAT(r.out, HasSubstr("[null]\n"));
  EXPECT_EQ(lnkField(userPrograms() / "App.lnk", "Local path"), "/opt/four/app.exe");
}

TEST_F(WindowsModuleTest, AppNamesMustBeFileNamesInTheFolder) {
  // A shortcut beside the folder that a name leading out of it would reach.
  const fs::path outside = dir_.write("AppData/Microsoft/Windows/Start Menu/outside.lnk", "keep");
  // Forbidden characters are reported in the order of the list the message appends, not the
  // name's: 'x*y<z:' reports '<' although '*' comes first in it. '../outside' is refused for '/'
  // before any path is built.
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"createStartMenuShortcut('a<b', '/x.exe', 'A')", "app name contains invalid character '<'"},
      {"createStartMenuShortcut('a>b', '/x.exe', 'A')", "app name contains invalid character '>'"},
      {"createStartMenuShortcut('a:b', '/x.exe', 'A')", "app name contains invalid character ':'"},
      {"createStartMenuShortcut('a\"b', '/x.exe', 'A')", "app name contains invalid character '\\\"'"},
      {"createStartMenuShortcut('../outside', '/x.exe', 'A')", "app name contains invalid character '/'"},
      {"createStartMenuShortcut('..\\\\outside', '/x.exe', 'A')", "app name contains invalid character '\\\\'"},
      {"createStartMenuShortcut('a|b', '/x.exe', 'A')", "app name contains invalid character '|'"},
      {"createStartMenuShortcut('a?b', '/x.exe', 'A')", "app name contains invalid character '?'"},
      {"createStartMenuShortcut('a*b', '/x.exe', 'A')", "app name contains invalid character '*'"},
      {"createStartMenuShortcut('x*y<z:', '/x.exe', 'A')", "app name contains invalid character '<'"},
      {"createStartMenuShortcut('a\\0b', '/x.exe', 'A')", "app name contains a NUL character"},
      {"createStartMenuShortcut('  ', '/x.exe', 'A')", "app name argument must be a non-empty string"},
      {"createStartMenuShortcut(5, '/x.exe', 'A')", "app name argument must be a non-empty string"},
      {"createStartMenuShortcut('a', '/x.exe')", "missing required argument(s): app name, executable path, and AUMID"},
      {"createStartMenuShortcut('a', ' ', 'A')", "executable path argument must be a non-empty string"},
      {"createStartMenuShortcut('a', '/x\\0.exe', 'A')", "executable path argument contains a NUL character"},
      {"createStartMenuShortcut('a', '/x.exe', null)", "AUMID argument must be a non-empty string"},
      {"createStartMenuShortcut('a', '/x.exe', 'A\\0B')", "AUMID argument contains a NUL character"},
      {"removeStartMenuShortcut('../outside')", "app name contains invalid character '/'"},
      {"removeStartMenuShortcut('a:b')", "app name contains invalid character ':'"},
      {"removeStartMenuShortcut('')", "app name argument must be a non-empty string"},
      {"removeStartMenuShortcut()", "missing required argument: app name"},
  };
  std::string script;
  std::string want;
  for (const Case& c : cases) {
    script += std::string("show(win.") + c.call + ");\n";
    want += std::string("[\"") + c.message;
    // Only the invalid-character messages carry the list suffix, written here already
    // JSON-escaped.
    if (std::string_view(c.message).starts_with("app name contains invalid")) {
      want += R"(; cannot use < > : \" / \\ | ? *)";
    }
    want += "\"]\n";
  }
  ProgramExit r = run(script);
  EXPECT_EQ(r.out, want) << r.err;
  // No case created the Programs folder, and the shortcut one level up is untouched.
  EXPECT_FALSE(fs::exists(userPrograms()));
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(WindowsModuleTest, RemovingAShortcutAndItsAumid) {
  // Two shortcuts are set up with their AUMIDs; only that run's exit status is checked.
  ASSERT_EQ(run(R"(
      win.createStartMenuShortcut('tool', '/opt/tool/tool.exe', 'A.Tool');
      win.createStartMenuShortcut('kept', '/opt/kept/kept.exe', 'A.Kept');)")
                .status,
            0);
  const fs::path link = userPrograms() / "tool.lnk";
  // The name is trimmed; the second call finds the file already gone, logs it, and still removes
  // the AUMID entries, since 'no' is not the boolean false; both calls answer null.
  ProgramExit r = run("show(win.removeStartMenuShortcut(' tool '), win.removeStartMenuShortcut('tool', 'user', 'no'));");
  EXPECT_EQ(r.out, "[removeShortcut] Removing shortcut: " + link.string() +
                       "\n"
                       "[removeShortcut] Shortcut file removed successfully\n"
                       "[removeShortcut] Removing AUMID registry entries...\n"
                       "[removeShortcut] AUMID unregistered successfully\n"
                       "[removeShortcut] Shortcut removal complete!\n"
                       "[removeShortcut] Removing shortcut: " +
                       link.string() +
                       "\n"
                       "[removeShortcut] Shortcut file does not exist: " +
                       link.string() +
                       "\n"
                       "[removeShortcut] Removing AUMID registry entries...\n"
                       "[removeShortcut] AUMID unregistered successfully\n"
                       "[removeShortcut] Shortcut removal complete!\n"
                       "[null,null]\n");
  EXPECT_FALSE(fs::exists(link));
  // Removal deletes both the AUMID key and the App Paths entry.
  EXPECT_FALSE(keyExists("HKCU\\Software\\Classes\\AppUserModel\\ComponentModel\\tool"));
  EXPECT_FALSE(keyExists("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tool.exe"));

  // With false as the third argument only the file goes; the AUMID step is skipped entirely and
  // its key stays.
  r = run("show(win.removeStartMenuShortcut('kept', undefined, false));");
  EXPECT_THAT(r.out, Not(HasSubstr("AUMID")));
  EXPECT_FALSE(fs::exists(userPrograms() / "kept.lnk"));
  EXPECT_TRUE(keyExists("HKCU\\Software\\Classes\\AppUserModel\\ComponentModel\\kept"));
}

TEST_F(WindowsModuleTest, FailuresOnTheWayAreReported) {
  // The AUMID is a warning only: the shortcut stands.
  deny(platform::RegistryHive::CurrentUser, "Software\\Classes\\AppUserModel", RegistryDenial::Write);
  // With writes to AppUserModel denied, the failed registration is only a warning on stderr: the
  // result is still null and the link exists.
  ProgramExit r = run("show(win.createStartMenuShortcut('a', '/opt/a.exe', 'A'));");
  EXPECT_THAT(r.out, Not(HasSubstr("AUMID registered successfully")));
  EXPECT_THAT(r.out, HasSubstr("[createShortcut] Shortcut creation complete!\n[null]\n"));
  EXPECT_EQ(r.err, "[createShortcut] WARNING: Failed to register AUMID in registry: "
                   "failed to create registry key: Access is denied.\n");
  EXPECT_TRUE(fs::exists(userPrograms() / "a.lnk"));

  // A link that cannot be put in place.
  dir_.write("AppData/Microsoft/Windows/Start Menu/Programs/busy.lnk/inside", "");
  // A directory holding a file sits where busy.lnk belongs, so the final rename fails; the error
  // is logged and returned, and the AUMID step never runs.
  r = run("show(win.createStartMenuShortcut('busy', '/opt/b.exe', 'B'));");
  EXPECT_THAT(r.out, HasSubstr("[createShortcut] Saving shortcut...\n[createShortcut] ERROR saving shortcut: rename "));
  EXPECT_THAT(r.out, HasSubstr("\n[\"failed to save shortcut: rename "));
  EXPECT_THAT(r.out, Not(HasSubstr("Registering AUMID")));
  // Removing it fails the same way, since the non-empty directory cannot be removed, and the AUMID
  // step is skipped.
  r = run("show(win.removeStartMenuShortcut('busy'));");
  EXPECT_THAT(r.out, HasSubstr("[removeShortcut] ERROR removing shortcut file: remove "));
  EXPECT_THAT(r.out, HasSubstr("\n[\"failed to remove shortcut file: remove "));
  EXPECT_THAT(r.out, Not(HasSubstr("AUMID")));

  // A Start menu that cannot be made or found.
  const fs::path file = dir_.write("NotADirectory", "");
  // APPDATA naming a regular file makes creating the folder fail with the mkdir error, both on
  // stderr and in the result.
  r = run("show(win.createStartMenuShortcut('a', '/opt/a.exe', 'A'));", {"APPDATA=" + file.string()});
  EXPECT_EQ(r.err, "[createShortcut] ERROR creating directory: mkdir " + file.string() + ": not a directory\n");
  EXPECT_THAT(r.out, HasSubstr("\n[\"failed to create shortcut directory: mkdir " + file.string() + ": not a directory\"]"));
  // With both variables empty, a system shortcut reports ProgramData, while removal, which
  // defaults to the user, reports APPDATA.
  r = run("show(win.createStartMenuShortcut('a', '/opt/a.exe', 'A', 'system'), win.removeStartMenuShortcut('a'));",
          {"ProgramData=", "APPDATA="});
  EXPECT_EQ(r.out, R"(["cannot find the Start menu folder: ProgramData is not set",)"
                   R"("cannot find the Start menu folder: APPDATA is not set"])"
                   "\n");
}

}  // namespace
}  // namespace rix::sync::worker::module
