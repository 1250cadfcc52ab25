// `sync update` against nginx standing in for the asset server: what a user
// sees, what the server is asked and what the sync directory holds, run
// after run. The tool under test is sync-e2e, whose asset server name
// reaches nginx through HTTP_PROXY.
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/pki.h"
#include "support/servers/nginx.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::pkiFile;
using testing::ProgramExit;
using testing::runProgram;

const std::string kBin = std::string(SYNC_BINARY_DIR) + "/bin/";
constexpr std::string_view kBuildKey = SYNC_TEST_PAYLOAD_KEY;
#if defined(__aarch64__)
const std::string kArch = "arm64";
#else
const std::string kArch = "amd64";
#endif

std::string sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  return fmt::format("{:02x}", fmt::join(std::span<const unsigned char>(digest, size), ""));
}

std::string readText(const fs::path& file) { return testing::readText(file.string()); }

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Shows every asset it is handed, one a line, and lets the command go on.
constexpr std::string_view kShowAssets = R"((config) => {
  for (const a of config.assets) console.log(`asset ${a.remote} ${a.required} ${a.local}`);
  return true;
})";

// The server locations the cases below need beside plain files.
std::string serverConfig() {
  return fmt::format(R"(
    location = /sync/{arch}/checks/broken.dll {{ return 500; }}
    location = /sync/checks/weak.dll {{ etag off; add_header ETag 'W/"weak-1"'; }}
    location = /sync/upgrade.dll {{ return 302 /sync/elsewhere/upgrade.dll; }}
  )",
                     fmt::arg("arch", kArch));
}

class UpdateE2E : public ::testing::Test {
 protected:
  UpdateE2E() : nginx_(serverConfig()), app_(std::make_unique<testing::TempDir>()) {}

  void SetUp() override {
    ASSERT_TRUE(nginx_.ok()) << nginx_.error();
    if (kBuildKey.empty()) GTEST_SKIP() << "the build has no payload key: no worker can run";
  }

  // A worker payload sealed for this build, its bytes.
  std::string seal(const std::string& name, std::string_view source) {
    const std::string in = work_.write(name + ".js", source).string();
    const std::string out = (work_.path() / (name + ".dll")).string();
    ProgramExit r = runProgram({kBin + "sync-payload", "--key", std::string(kBuildKey), "--sign-key",
                                pkiFile("signer-ec256.key.pem"), "--chain", pkiFile("signer-ec256.chain.pem"), in,
                                out});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return readText(out);
  }

  // Serves `content` at the asset server's `remote` name; with `listed`,
  // the hash catalog vouches for it.
  void serve(const std::string& remote, std::string_view content, bool listed = true) {
    nginx_.put("sync/" + remote, content);
    if (listed) hashes_[remote] = sha256(content);
    nginx_.put("sync/assets-manifest.json", nlohmann::json{{"hashes", hashes_}}.dump());
  }
  void serveChecks(const nlohmann::json& manifest) { serve("checks/manifest.json", manifest.dump()); }

  ProgramExit update() {
    logSeen_ = nginx_.accessLog().size();
    return runProgram({kBin + "sync-e2e", "update"}, {},
                      {{"HTTP_PROXY=" + nginx_.httpUrl(""), "NO_PROXY=", "no_proxy=",
                        "SSL_CERT_FILE=" + pkiFile("root.pem").string(),
                        "RIX_REGISTRY_DIR=" + registry_.path().string(), "LOCALAPPDATA=" + app_->path().string()}});
  }
  // The server's log of the last update run: "<connection> <method> <uri> <status>" lines.
  std::string lastRequests() const { return nginx_.accessLog().substr(logSeen_); }

  fs::path dataRoot() const { return app_->path() / "Brindle Software" / "rix"; }
  fs::path syncDir() const { return dataRoot() / ".sync"; }
  // Starts over with nothing synced and no download cache.
  void forgetEverything() { app_ = std::make_unique<testing::TempDir>(); }

  std::string lastSyncCheck() {
    ProgramExit r = runProgram({kBin + "rixreg", "query", "HKCU\\Software\\Brindle Software\\Preferences\\rix", "/v",
                                "LastSyncCheck"},
                               {}, {{"RIX_REGISTRY_DIR=" + registry_.path().string()}});
    std::smatch m;
    static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    return std::regex_search(r.out, m, stamp) ? m.str() : std::string();
  }

  testing::Nginx nginx_;
  testing::TempDir work_, registry_;
  std::unique_ptr<testing::TempDir> app_;
  nlohmann::json::object_t hashes_;
  std::size_t logSeen_ = 0;
};

TEST_F(UpdateE2E, FirstRunFetchesAndChecksEverySecondRunAsksOnlyForETags) {
  const std::string updater = seal("update", kShowAssets);
  const std::string news = seal("news", "(config) => true");
  serve("update.dll", updater);
  serve("news.dll", news, /*listed=*/false);  // the catalog does not vouch for it
  serve("checks/core.dll", "core check");
  // The same file twice, in different letter case.
  serveChecks({{"files", {{"a", "core.dll"}, {"b", "CORE.DLL"}}}});
  // releases.dll and upgrade.dll: not on the server.

  ProgramExit first = update();
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  for (const char* line : {"updated assets-manifest.json\n", "updated update.dll\n", "updated checks/manifest.json\n",
                           "updated checks/core.dll\n"}) {
    EXPECT_THAT(first.out, HasSubstr(line));
  }
  EXPECT_THAT(first.out, Not(HasSubstr(" releases.dll\n"))) << "404 on every name: nothing to report";
  // The worker sees the six fixed assets, then the manifest's file once.
  const std::string sync = syncDir().string();
  for (const std::string& line :
       {"asset assets-manifest.json false " + sync + "/assets-manifest.json\n", "asset news.dll false " + sync + "/news.dll\n",
        "asset update.dll true " + sync + "/update.dll\n", "asset checks/manifest.json true " + sync + "/checks/manifest.json\n",
        "asset checks/core.dll true " + sync + "/checks/core.dll\n"}) {
    EXPECT_THAT(first.out, HasSubstr(line));
  }
  EXPECT_EQ(count(first.out, "asset "), 7u) << first.out;
  EXPECT_TRUE(first.out.ends_with("  [sync] update complete\n")) << first.out;
  EXPECT_EQ(count(lastRequests(), "GET /sync/checks/core.dll "), 1u) << lastRequests();

  EXPECT_EQ(readText(syncDir() / "update.dll"), updater);
  EXPECT_EQ(readText(syncDir() / "checks" / "core.dll"), "core check");
  EXPECT_FALSE(fs::exists(syncDir() / "news.dll")) << "a payload the catalog does not vouch for stays";
  EXPECT_NE(lastSyncCheck(), "");

  ProgramExit second = update();
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  for (const char* line : {"up to date assets-manifest.json\n", "up to date update.dll\n",
                           "up to date checks/manifest.json\n", "up to date checks/core.dll\n"}) {
    EXPECT_THAT(second.out, HasSubstr(line));
  }
  EXPECT_THAT(second.out, Not(HasSubstr("updated ")));
  const std::string requests = lastRequests();
  EXPECT_THAT(requests, HasSubstr("HEAD /sync/update.dll 200"));
  EXPECT_THAT(requests, Not(HasSubstr("GET /sync/update.dll ")));
  EXPECT_THAT(requests, Not(HasSubstr("GET /sync/checks/core.dll ")));
  // The rejected payload's ETag still matches; the cache's copy it is
  // answered with fails its check again and does not stay.
  EXPECT_THAT(requests, HasSubstr("GET /sync/news.dll 304"));
  EXPECT_FALSE(fs::exists(syncDir() / "news.dll"));
  EXPECT_TRUE(second.out.ends_with("  [sync] update complete\n")) << second.out;
  // HEAD and GET requests alike go over the one connection of the run.
  std::set<std::string> connections;
  std::istringstream lines(requests);
  for (std::string line; std::getline(lines, line);) connections.insert(line.substr(0, line.find(' ')));
  EXPECT_EQ(connections.size(), 1u) << requests;
}

TEST_F(UpdateE2E, AFileDeletedLocallyComesBackFromTheCacheChecked) {
  const std::string updater = seal("update", "(config) => { console.log('update worker ran'); return true; }");
  serve("update.dll", updater);
  ASSERT_EQ(update().status, 0);
  fs::remove(syncDir() / "update.dll");

  // Answered 304: the asset counts as failed in this run, but the copy the
  // cache restored passed its check and stays.
  ProgramExit restored = update();
  EXPECT_THAT(lastRequests(), HasSubstr("GET /sync/update.dll 304"));
  EXPECT_THAT(restored.out, Not(HasSubstr(" update.dll\n")));
  EXPECT_THAT(restored.out, HasSubstr("update worker ran\n"));
  EXPECT_EQ(readText(syncDir() / "update.dll"), updater);

  ProgramExit next = update();
  EXPECT_THAT(next.out, HasSubstr("up to date update.dll\n"));
  EXPECT_THAT(lastRequests(), Not(HasSubstr("GET /sync/update.dll ")));
}

TEST_F(UpdateE2E, AnArchitectureCopyWinsOverTheGenericOne) {
  const std::string native = seal("native", "(config) => { console.log('native worker'); return true; }");
  serve(kArch + "/update.dll", native);
  serve("update.dll", seal("generic", "(config) => { console.log('generic worker'); return true; }"));

  ProgramExit r = update();
  EXPECT_THAT(r.out, HasSubstr("updated " + kArch + "/update.dll\n"));
  EXPECT_THAT(r.out, HasSubstr("native worker\n"));
  EXPECT_THAT(lastRequests(), Not(HasSubstr("/sync/update.dll ")));
  EXPECT_EQ(readText(syncDir() / "update.dll"), native);
}

TEST_F(UpdateE2E, AServerErrorStopsTheAssetAndItsManifest) {
  serve("checks/broken.dll", "generic copy");  // never reached: the arch name answers 500
  serve("checks/core.dll", "core check");
  serveChecks({{"files", {{"a", "broken.dll"}, {"b", "core.dll"}}}});

  ProgramExit r = update();
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr(fmt::format("warning: failed to process manifest checks/manifest.json: download "
                                           "{}/checks/broken.dll failed: ",
                                           kArch)));
  EXPECT_THAT(lastRequests(), HasSubstr(fmt::format("GET /sync/{}/checks/broken.dll 500", kArch)));
  EXPECT_THAT(lastRequests(), Not(HasSubstr("/sync/checks/broken.dll ")));
  EXPECT_THAT(lastRequests(), Not(HasSubstr("/sync/checks/core.dll ")));
  EXPECT_FALSE(fs::exists(syncDir() / "checks" / "broken.dll"));
  EXPECT_TRUE(r.out.ends_with("  [sync] update complete\n")) << r.out;
}

TEST_F(UpdateE2E, AWeakETagEqualsTheStoredValue) {
  serve("checks/weak.dll", "weak check");
  serveChecks({{"files", {{"w", "weak.dll"}}}});
  ASSERT_THAT(update().out, HasSubstr("updated checks/weak.dll\n"));
  bool stored = false;
  for (const auto& entry : fs::directory_iterator(dataRoot() / ".cache" / "metadata")) {
    stored |= entry.path().extension() == ".etag" && readText(entry.path()) == "weak-1";
  }
  EXPECT_TRUE(stored) << "the sidecar keeps the ETag without its marker and quotes";

  ProgramExit again = update();
  EXPECT_THAT(again.out, HasSubstr("up to date checks/weak.dll\n"));
  EXPECT_THAT(lastRequests(), HasSubstr("HEAD /sync/checks/weak.dll 200"));
  EXPECT_THAT(lastRequests(), Not(HasSubstr("GET /sync/checks/weak.dll ")));
}

TEST_F(UpdateE2E, AnUpdateWorkerThatStopsEndsTheRunAfterTheTimeIsStored) {
  serve("update.dll", seal("stop", "(config) => false"));
  ProgramExit r = update();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("updated update.dll\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("[sync] update complete")));
  EXPECT_NE(lastSyncCheck(), "");
}

TEST_F(UpdateE2E, AHostileServerGetsNothingUncheckedIntoTheSyncDirectory) {
  const std::string worker = seal("update", "(config) => { console.log('update worker ran'); return true; }");
  serve("update.dll", worker);
  // Redirected to another payload than the catalog vouches for.
  nginx_.put("sync/elsewhere/upgrade.dll", seal("other", "(config) => true"));
  hashes_["upgrade.dll"] = sha256("the real upgrade worker");

  // Entries with ".." are refused; the others stay below the manifest's
  // folder, where the server has nothing.
  struct Case {
    const char* name;
    std::string entry;
    std::string warning;
  } cases[] = {
      {"parent", "../evil.dll", R"(invalid manifest asset "../evil.dll": )"},
      {"deeper parent", "sub/../../../evil.dll", R"(invalid manifest asset "sub/../../../evil.dll": )"},
      {"backslashes", "..\\evil.dll", R"(invalid manifest asset "..\\evil.dll": )"},
      {"absolute", "/tmp/evil.dll", "download checks/tmp/evil.dll failed: HTTP 404"},
      {"drive letter", "C:/evil.dll", "download checks/C:/evil.dll failed: HTTP 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetEverything();
    serveChecks({{"files", {{"x", c.entry}}}});
    ProgramExit r = update();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("warning: failed to process manifest checks/manifest.json: " + c.warning));
    EXPECT_THAT(r.out, HasSubstr("update worker ran\n"));
    EXPECT_FALSE(fs::exists(syncDir() / "upgrade.dll")) << "a redirect to other content stays";
    for (const auto& entry : fs::recursive_directory_iterator(app_->path())) {
      EXPECT_NE(entry.path().filename(), "evil.dll") << entry.path();
    }
  }

  // A catalog that is not JSON vouches for nothing: no payload stays, none runs.
  forgetEverything();
  nginx_.put("sync/assets-manifest.json", "{ not json");
  ProgramExit r = update();
  EXPECT_THAT(r.out, HasSubstr("updated update.dll\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("update worker ran")));
  EXPECT_FALSE(fs::exists(syncDir() / "update.dll"));
  EXPECT_FALSE(fs::exists(syncDir() / "checks" / "manifest.json"));
  EXPECT_TRUE(r.out.ends_with("  [sync] update complete\n")) << r.out;
}

}  // namespace
}  // namespace rix
