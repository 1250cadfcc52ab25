// The settings a worker sees come from the four preference roots in their
// order of precedence, written here the way a user or an administrator
// would, with rixreg.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix {
namespace {

using testing::ProgramExit;
using testing::runProgram;
using testing::TempDir;

const std::string kBin = std::string(SYNC_BINARY_DIR) + "/bin/";

// Every child gets the same two directories: rixreg writes to the store that sync-run reads, and
// the default install root lies under appData_.
class SettingsE2E : public ::testing::Test {
 protected:
  std::vector<std::string> env() const {
    return {"RIX_REGISTRY_DIR=" + registry_.path().string(), "LOCALAPPDATA=" + appData_.path().string()};
  }
  // The ASSERT only returns from this helper, not from the calling test.
  void add(const std::string& key, const std::string& name, const std::string& type, const std::string& data) {
    ProgramExit r = runProgram({kBin + "rixreg", "add", key, "/v", name, "/t", type, "/d", data, "/f"}, {}, {env()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // Prints what the worker sees of one field.
  ProgramExit show(const std::string& field) {
    // The worker throws an Error whose message carries the field as JSON, so sync-run exits 1 and
    // the value shows up on stderr; field is spliced into the script text as it stands.
    std::string script = work_.write("show.js",
                                     "(config) => { throw new Error('seen:' + JSON.stringify(config.settings." +
                                         field + ")); }")
                             .string();
    return runProgram({kBin + "sync-run", "--settings", script}, {}, {env()});
  }
  std::string seen(const std::string& field) {
    ProgramExit r = show(field);
    EXPECT_EQ(r.status, 1);
    auto at = r.err.find("seen:");
    // Takes the text between "seen:" and the line's end. For example, an Error line reading
    // seen:"shim" gives "shim" with its quotes. Without the marker, all of stderr is returned so
    // the mismatch shows.
    return at == std::string::npos ? r.err : r.err.substr(at + 5, r.err.find('\n', at) - at - 5);
  }

  TempDir registry_, appData_, work_;
};

// The four roots the worker's settings are read from; the first test shows each later one
// overriding the ones before it.
const std::string kUser = "HKCU\\Software\\Brindle Software\\Preferences\\rix";
const std::string kMachine = "HKLM\\SOFTWARE\\Brindle Software\\Preferences\\rix";
const std::string kUserPolicy = "HKCU\\Software\\Policies\\Brindle Software\\rix";
const std::string kMachinePolicy = "HKLM\\SOFTWARE\\Policies\\Brindle Software\\rix";

TEST_F(SettingsE2E, EachRootWinsOverTheOnesBelowIt) {
  // The registry value OperatingMode reaches the worker as settings.Mode.
  EXPECT_EQ(seen("Mode"), "\"shim\"");  // the default
  add(kUser, "OperatingMode", "REG_SZ", "user");
  EXPECT_EQ(seen("Mode"), "\"user\"");
  add(kMachine, "OperatingMode", "REG_SZ", "machine");
  EXPECT_EQ(seen("Mode"), "\"machine\"");
  add(kUserPolicy, "OperatingMode", "REG_SZ", "user-policy");
  EXPECT_EQ(seen("Mode"), "\"user-policy\"");
  add(kMachinePolicy, "OperatingMode", "REG_SZ", "machine-policy");
  EXPECT_EQ(seen("Mode"), "\"machine-policy\"");
}

TEST_F(SettingsE2E, TypesReachTheWorkerAsValues) {
  add(kUser, "AutoDetect", "REG_MULTI_SZ", "a\\0b");
  add(kUser, "CacheDownloads", "REG_DWORD", "1");
  add(kMachine, "LastNewsCheck", "REG_SZ", "2026-01-01 00:00:00");
  add(kUser, "LastNewsCheck", "REG_SZ", "2026-12-01 08:00:00");
  // The MULTI_SZ value becomes a JSON array, and DWORD 1 becomes true.
  EXPECT_EQ(seen("AutoDetect"), "[\"a\",\"b\"]");
  EXPECT_EQ(seen("CacheDownloads"), "true");
  // Unlike OperatingMode, LastNewsCheck takes the user root's value over the machine root's.
  EXPECT_EQ(seen("LastNewsCheck"), "\"2026-12-01 08:00:00\"");  // the user's own timestamp wins
  EXPECT_EQ(seen("Root"), "\"" + appData_.path().string() + "/Brindle Software/rix/installs\"");
}

}  // namespace
}  // namespace rix
