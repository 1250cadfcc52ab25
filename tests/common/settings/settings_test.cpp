/*
 * Exercises the settings layer against a sandboxed registry: Global loads every field from the
 * preference roots, Get and Put work by lowercase key names, and Validate, ExpandEnvironment,
 * IsSecret, MaskedValue and Values cover the checks and views around them. Tests seed values with
 * the fixture's put. They read results back through Global for the loaded record, Get for the raw
 * value, or stored for what Put wrote under the user root. Loading falls back to defaults on wrong
 * registry shapes, while Put and Validate reject bad input with exact messages. Root handling also
 * touches the filesystem: Put creates and tightens the directory and can fail after the value is
 * already stored.
 */
#include "common/settings/settings.h"

#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/posix/posix_acl.h"
#include "settings_fixture.h"
#include "support/matchers.h"

namespace rix::common::settings {
namespace {

using ::rix::testing::FailedWithMessage;
using ::rix::testing::Succeeded;
using ::testing::HasSubstr;
using Strs = std::vector<std::string>;

TEST_F(SettingsTest, EmptyRegistryGivesEveryDefault) {
  const Settings s = *Global();
  EXPECT_EQ(s.Mode, "shim");
  // The default root is LOCALAPPDATA followed by a fixed vendor and product suffix, and SetUp
  // points LOCALAPPDATA at appData_.
  EXPECT_EQ(s.Root, appData_.path().string() + "/Brindle Software/rix/installs");
  EXPECT_TRUE(s.AutoUse);
  EXPECT_EQ(s.AutoDetect, (Strs{".rixrc", ".node-version", "package.json"}));
  EXPECT_EQ(s.AllowedSigners, (Strs{"Brindle Software Inc.", "OpenJS Foundation", "Node.js Foundation"}));
  EXPECT_EQ(s.AuthenticodeRevocation, "online");
  EXPECT_EQ(s.PackageManagerMismatchAction, "error");
  EXPECT_TRUE(s.AutoInstallModuleList.empty());  // no default: empty, not one empty entry
  EXPECT_TRUE(s.Aliases.empty());
  EXPECT_FALSE(s.CacheDownloads);
  EXPECT_TRUE(s.Enabled);
}

TEST_F(SettingsTest, RootDefaultFallsBackToTheUserDataDirectory) {
  // With LOCALAPPDATA removed, XDG_DATA_HOME takes its place in front of the same suffix.
  env_.unset("LOCALAPPDATA").set("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(Global()->Root, "/srv/data/Brindle Software/rix/installs");
}

TEST_F(SettingsTest, MachinePreferenceOutranksTheUsers) {
  // Both roots hold InstallRoot; Global and Get both report the machine value.
  put(user(), "InstallRoot", std::string("/user/root"));
  put(machine(), "InstallRoot", std::string("/machine/root"));
  EXPECT_EQ(Global()->Root, "/machine/root");
  auto got = Get("root");
  ASSERT_THAT(got, Succeeded());
  EXPECT_EQ(std::get<std::string>(**got), "/machine/root");
}

TEST_F(SettingsTest, LoadComparesNamesExactlyButGetDoesNot) {
  // Global ignores the lowercase registry name, so Root keeps its default, but Get still finds the
  // value by matching names without regard to case.
  put(user(), "installroot", std::string("/lower/case"));
  EXPECT_EQ(Global()->Root, appData_.path().string() + "/Brindle Software/rix/installs");
  EXPECT_EQ(std::get<std::string>(**Get("root")), "/lower/case");
}

TEST_F(SettingsTest, RegistryShapesConvertToFieldTypes) {
  // A comma string is split and each part trimmed, keeping the empty middle part, while a stored
  // list such as Aliases is taken untrimmed.
  put(user(), "AutoDetect", std::string("a, ,b"));
  put(user(), "Aliases", Strs{" x ", "y"});
  // For booleans yes loads as false, TRUE as true and any nonzero integer as true; a list for a
  // boolean or an integer for a text field falls back to the default.
  put(user(), "AutoUse", std::string("yes"));
  put(user(), "AutoInstall", std::string("TRUE"));
  put(user(), "CacheDownloads", std::uint32_t{2});
  put(user(), "LogExecutions", Strs{"1"});           // wrong shape: default applies
  put(user(), "OperatingMode", std::uint32_t{7});    // integer for a text field: default
  // The blank list entry is skipped and the remaining one is trimmed to give the text value.
  put(user(), "Proxy", Strs{"  ", " http://p:8080 "});
  const Settings s = *Global();
  EXPECT_EQ(s.AutoDetect, (Strs{"a", "", "b"}));
  EXPECT_EQ(s.Aliases, (Strs{" x ", "y"}));
  EXPECT_FALSE(s.AutoUse);
  EXPECT_TRUE(s.AutoInstall);
  EXPECT_TRUE(s.CacheDownloads);
  EXPECT_FALSE(s.LogExecutions);
  EXPECT_EQ(s.Mode, "shim");
  EXPECT_EQ(s.Proxy, "http://p:8080");
  // Get returns a list field as stored, without splitting.
  EXPECT_EQ(std::get<std::string>(**Get("auto_detect")), "a, ,b");
}

TEST_F(SettingsTest, RootIsExpandedFromTheRegistry) {
  env_.set("SYNC_TEST_BASE", "/opt/x");
  // The set variable is substituted and the unset one stays as literal percent text, in both
  // Global and Get.
  put(user(), "InstallRoot", std::string("%SYNC_TEST_BASE%/installs/%UNSET_NAME_FOR_TEST%"));
  EXPECT_EQ(Global()->Root, "/opt/x/installs/%UNSET_NAME_FOR_TEST%");
  EXPECT_EQ(std::get<std::string>(**Get("root")), "/opt/x/installs/%UNSET_NAME_FOR_TEST%");
}

TEST_F(SettingsTest, IntegerRootDoesNotEndTheProgram) {
  // Get returns the integer root as a 64-bit integer, but Global ignores it and keeps the default
  // path.
  put(user(), "InstallRoot", std::uint32_t{5});
  auto got = Get("root");
  ASSERT_THAT(got, Succeeded());
  EXPECT_EQ(std::get<std::uint64_t>(**got), 5u);
  EXPECT_EQ(Global()->Root, appData_.path().string() + "/Brindle Software/rix/installs");
}

TEST_F(SettingsTest, ExpansionRules) {
  env_.set("SYNC_EMPTY_FOR_TEST", "").set("A_FOR_TEST", "1");
  // Trace of %%A_FOR_TEST%: the first pair of percent signs encloses an empty name, so the first
  // percent stays literal and scanning restarts at the second, which expands the rest to 1. An
  // unset name is copied with its percent signs, an unterminated percent stays as text, and a
  // set-but-empty variable expands to nothing.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"%A_FOR_TEST%", "1"},
      {"x%SYNC_EMPTY_FOR_TEST%y", "xy"},
      {"%NOPE_FOR_TEST%%A_FOR_TEST%", "%NOPE_FOR_TEST%1"},
      {"%%A_FOR_TEST%", "%1"},
      {"100%", "100%"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ExpandEnvironment(c.in), c.want);
  }
}

TEST_F(SettingsTest, PutWritesTheRegistryShapes) {
  // Put is stricter than loading: a boolean key accepts only 0, 1, true or false, and 1 is stored
  // as an integer that reads back as uint64.
  EXPECT_THAT(Put("auto_use", std::string("Yes")),
              FailedWithMessage("auto_use must be 0, 1, true, or false"));
  ASSERT_THAT(Put("auto_use", std::string("1")), Succeeded());
  EXPECT_EQ(std::get<std::uint64_t>(*stored("AutoUse")), 1u);
  ASSERT_THAT(Put("auto_install", true), Succeeded());
  // Global reflects the write at once.
  EXPECT_TRUE(Global()->AutoInstall);  // reloaded

  // A comma string is stored as a string list, and a later Put replaces the whole list rather than
  // appending.
  ASSERT_THAT(Put("aliases", std::string("a=1,b=2")), Succeeded());
  EXPECT_EQ(std::get<Strs>(*stored("Aliases")), (Strs{"a=1", "b=2"}));
  ASSERT_THAT(Put("aliases", std::string("x")), Succeeded());
  EXPECT_EQ(std::get<Strs>(*stored("Aliases")), (Strs{"x"}));

  ASSERT_THAT(Put("last_sync_check", std::string("2026-12-16 10:00:00")), Succeeded());
  EXPECT_EQ(std::get<std::string>(*stored("LastSyncCheck")), "2026-12-16 10:00:00");
  EXPECT_EQ(Global()->LastSyncCheck, "2026-12-16 10:00:00");

  // A uint32 argument is refused for this key, and the message names the type.
  EXPECT_THAT(Put("proxy", std::uint32_t{1}),
              FailedWithMessage("unsupported value type uint32 for setting \"proxy\""));
}

TEST_F(SettingsTest, ValidationMessages) {
  struct Case {
    const char* key;
    const char* value;
    const char* error;  // empty: accepted
  } cases[] = {
      {"mode", "Shim", "mode \"Shim\" is not valid; must be one of: shim, link"},
      {"mode", "link", ""},
      {"pm_mismatch_action", "anything", ""},
      {"active_version", "22.1", "active_version \"22.1\" is not a valid semantic version (e.g. 22.0.0 or v22.0.0)"},
      {"active_version", "v22.1.0-rc.1", ""},
      {"active_version", "", ""},
      {"root", "  ", "root must be a non-empty path"},
      {"proxy", "proxy.local:8080", "proxy \"proxy.local:8080\" is not a valid URL (must include scheme and host)"},
      {"proxy", "", ""},
      {"node_mirror", "http://mirror.example.com/dist",
       "node_mirror \"http://mirror.example.com/dist\" must use https unless allow_insecure_downloads is enabled"},
      {"node_mirror", "https://a.example.com, ,https://b.example.com", ""},
      {"npm_mirror", "https://127.0.0.1/npm", "npm_mirror"},
  };
  // Errors are matched as substrings, so the npm_mirror case only checks that the key is named.
  // Mode is case-sensitive, pm_mismatch_action is not checked, active_version needs three parts
  // but allows a v and a prerelease, and active_version and proxy both accept empty text.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    auto r = Validate(c.key, std::string(c.value));
    if (*c.error == '\0') {
      EXPECT_THAT(r, Succeeded());
    } else {
      EXPECT_THAT(r, FailedWithMessage(HasSubstr(c.error)));
    }
  }
}

TEST_F(SettingsTest, InsecureMirrorNeedsTheSettingAndStillAPublicHost) {
  // AllowInsecureDownloads is seeded straight into the user root; it permits http for a public
  // host, but a private-network address is still refused.
  put(user(), "AllowInsecureDownloads", std::uint32_t{1});
  EXPECT_THAT(Put("node_mirror", std::string("http://mirror.example.com/dist")), Succeeded());
  EXPECT_THAT(Put("node_mirror", std::string("http://192.168.1.10/dist")), FailedWithMessage(HasSubstr("node_mirror")));
}

TEST_F(SettingsTest, UnknownKeysAreNamed) {
  EXPECT_THAT(Get("no_such"), FailedWithMessage("unknown setting \"no_such\""));
  EXPECT_THAT(Put("no_such", std::string("x")), FailedWithMessage("unknown setting \"no_such\""));
  // All three entry points report an unknown key with the same message.
  EXPECT_THAT(DefaultValue("no_such"), FailedWithMessage("unknown setting \"no_such\""));
}

TEST_F(SettingsTest, PutOfRootCreatesTheDirectory) {
  // The doubled slash, dot segment and trailing slash are resolved when the directory is created,
  // but the stored value stays exactly as typed.
  std::string dir = appData_.path().string() + "/a//b/./installs/";
  ASSERT_THAT(Put("root", dir), Succeeded());
  EXPECT_TRUE(std::filesystem::is_directory(appData_.path() / "a/b/installs"));
  EXPECT_EQ(Global()->Root, dir);  // stored as given
}

TEST_F(SettingsTest, PutOfRootHardensTheRootAndItsParent) {
  rix::testing::TempDir outside;  // no safe root covers it
  const auto root = outside.path() / "installs";
  std::filesystem::create_directory(root);
  // Both directories start world-writable with a permissive default ACL, so the test can see Put
  // tighten the root and its parent to 0755 and clear the default ACL; value_or gives ? so an
  // unreadable ACL cannot pass as empty.
  ASSERT_EQ(::chmod(outside.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
  ASSERT_THAT(platform::posix::setAcl(root, platform::posix::AclList::Default, "u::rwx,g::rwx,o::rwx"), Succeeded());

  ASSERT_THAT(Put("root", root.string() + "/"), Succeeded());
  EXPECT_EQ(std::filesystem::status(root).permissions(), std::filesystem::perms(0755));
  EXPECT_EQ(std::filesystem::status(outside.path()).permissions(), std::filesystem::perms(0755));
  EXPECT_EQ(platform::posix::aclText(root, platform::posix::AclList::Default).value_or("?"), "");
}

TEST_F(SettingsTest, PutOfRootThatOthersCanStillWriteFailsAfterStoringIt) {
  // Under the user's own folders nothing is hardened.
  const auto root = appData_.path() / "shared";
  std::filesystem::create_directory(root);
  // Group write stays set because nothing is hardened under the user's folders, so Put stores
  // InstallRoot, warns on stderr and then fails, and the registry still holds the value
  // afterwards.
  ASSERT_EQ(::chmod(root.c_str(), 0775), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_THAT(Put("root", root.string()),
              FailedWithMessage("root \"" + root.string() +
                                "\" remains writable by other users after hardening; choose a private path under "
                                "%LOCALAPPDATA%"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("is writable by other users"));
  EXPECT_EQ(std::get<std::string>(*stored("InstallRoot")), root.string());
}

TEST_F(SettingsTest, RootValidationWarnsAndAccepts) {
  ::testing::internal::CaptureStderr();
  // While the variable is unset its text stays literal, so the path is not on the volume root and
  // nothing is printed.
  EXPECT_THAT(Validate("root", std::string("/%SYNC_TEST_ROOT_NAME%/installs")), Succeeded());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Expanded and cleaned, the same text names a directory on the volume root.
  env_.set("SYNC_TEST_ROOT_NAME", "");
  ::testing::internal::CaptureStderr();
  // With the variable empty the text expands to a doubled slash that is cleaned to /installs,
  // which warns but still succeeds.
  EXPECT_THAT(Validate("root", std::string("/%SYNC_TEST_ROOT_NAME%/installs")), Succeeded());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("warning: install root \"/installs\" places RIX runtime data on drive root \"/\"."));
}

TEST_F(SettingsTest, SecretsAreMasked) {
  EXPECT_TRUE(IsSecret("proxy_auth"));
  EXPECT_FALSE(IsSecret("proxy"));
  // A non-blank secret string becomes (redacted) and a blank one has no masked value; in a list
  // blank entries are dropped and any remaining entries collapse into one (redacted), while
  // non-secret keys pass through unchanged.
  EXPECT_EQ(std::get<std::string>(*MaskedValue("proxy_auth", Value(std::string("user:pw")))), "(redacted)");
  EXPECT_FALSE(MaskedValue("proxy_auth", Value(std::string("  "))).has_value());
  EXPECT_EQ(std::get<Strs>(*MaskedValue("proxy_auth", Value(Strs{"", "x"}))), (Strs{"(redacted)"}));
  EXPECT_EQ(std::get<Strs>(*MaskedValue("proxy_auth", Value(Strs{" "}))), Strs{});
  EXPECT_EQ(std::get<std::string>(*MaskedValue("proxy", Value(std::string("http://p")))), "http://p");
}

TEST_F(SettingsTest, ValuesListsByRegistryNameAndHidesHidden) {
  put(user(), "ProxyAuth", std::string("user:pw"));
  auto visible = Values();
  // Values is keyed by registry name and skips hidden entries unless asked; with true it returns
  // one entry per descriptor, defaults included, with secrets masked.
  EXPECT_TRUE(visible.contains("InstallRoot"));
  EXPECT_FALSE(visible.contains("ProxyAuth"));
  auto all = Values(true);
  EXPECT_EQ(all.size(), Descriptors().size());
  EXPECT_EQ(std::get<std::string>(all.at("OperatingMode")), "shim");
  EXPECT_EQ(std::get<std::string>(all.at("ProxyAuth")), "(redacted)");  // never listed in clear
}

}  // namespace
}  // namespace rix::common::settings
