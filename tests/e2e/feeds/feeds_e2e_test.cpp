// news, releases, sync and upgrade run as a user would: the feeds come over
// https from nginx under the product's own host names (through a proxy that
// tunnels every name to it), notifications go to a service on a private
// session bus, and the manager is a script that answers --version.
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/registry/registry.h"
#include "common/timestamp/timestamp.h"
#include "support/pki.h"
#include "support/registry_sandbox.h"
#include "support/servers/nginx.h"
#include "support/servers/notification_service.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::ProgramExit;
using testing::runProgram;

// Directory with the built tool and the sync-payload sealer.
const std::string kBin = std::string(SYNC_BINARY_DIR) + "/bin/";
// Empty in builds without a payload key; worker() then seals nothing.
constexpr std::string_view kBuildKey = SYNC_TEST_PAYLOAD_KEY;
// Both registry paths end with '/' because value names are appended to them directly.
const std::string kUser = "HKCU/Software/Brindle Software/Preferences/rix/";
const std::string kMachinePolicy = "HKLM/SOFTWARE/Policies/Brindle Software/rix/";
// The hosts named in these URLs never resolve locally; the proxy tunnels every name to nginx,
// whose certificate below covers them.
const std::string kNewsURL = "https://rix.brindlesoftware.com/news.xml";
const std::string kReleasesURL = "https://update.rix.brindlesoftware.com/releases.atom";

// A server certificate for the product's feed hosts, issued by the test PKI.
class FeedCertificate {
 public:
  // A P-256 key and request are made, then signed by the test intermediate CA. The names cover
  // both feed hosts, the release-link host and the redirect target, so a TLS failure cannot hide
  // what the tool decides about them.
  FeedCertificate() {
    const std::string key = (dir_.path() / "feeds.key.pem").string();
    const std::string csr = (dir_.path() / "feeds.csr").string();
    const std::string cert = (dir_.path() / "feeds.pem").string();
    const std::string ext = dir_.write("ext.cnf", "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n").string();
    // ok_ stays false if either openssl step fails, and && keeps signing from running after a
    // failed request.
    ok_ = run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
               key, "-subj", "/CN=rix.brindlesoftware.com", "-addext",
               "subjectAltName=DNS:rix.brindlesoftware.com,DNS:update.rix.brindlesoftware.com,DNS:github.com,"
               "DNS:elsewhere.example.test", "-out",
               csr}) &&
          run({"openssl", "x509", "-req", "-in", csr, "-CA", testing::pkiFile("intermediate.pem").string(), "-CAkey",
               testing::pkiFile("intermediate.key.pem").string(), "-days", "30", "-copy_extensions", "copy",
               "-extfile", ext, "-out", cert});
    // nginx serves the leaf followed by the intermediate, so a client trusting only root.pem can
    // build the chain.
    dir_.write("feeds.chain.pem", testing::readText(cert) + testing::readText(testing::pkiFile("intermediate.pem")));
  }
  bool ok() const { return ok_; }
  testing::NginxOptions nginx() const {
    // The extra location turns /moved.xml into a 302 to a host outside the trusted list, used by
    // NewsFeedRefusals.
    return {dir_.path() / "feeds.chain.pem", dir_.path() / "feeds.key.pem",
            "location = /moved.xml { return 302 https://elsewhere.example.test/news.xml; }"};
  }

 private:
  bool run(const std::vector<std::string>& argv) {
    // searchPath lets "openssl" be found on PATH.
    ProgramExit r = runProgram(argv, {}, {.searchPath = true});
    // Keeps the standard error of the failing step; ok() itself only reports success or failure.
    if (r.status != 0) error_ = r.err;
    return r.status == 0;
  }
  testing::TempDir dir_;
  bool ok_ = false;
  std::string error_;
};

class FeedsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // cert_, nginx_ and service_ are already built by the time SetUp runs; it only checks that
    // they came up.
    ASSERT_TRUE(cert_.ok());
    ASSERT_TRUE(nginx_.ok()) << nginx_.error();
    ASSERT_TRUE(service_.ok()) << service_.error();
    // The proxy script prints its port on its first line; env() needs that port before any run.
    proxy_ = testing::Subprocess({"/usr/bin/python3", std::string(SYNC_FEEDS_TEST_DIR) + "/connect_proxy.py",
                                  std::to_string(nginx_.httpsPort()), (work_.path() / "proxy.log").string()});
    ASSERT_TRUE(proxy_.waitForOutput("\n"));
    proxyPort_ = std::stoi(proxy_.output());
    // The manager starts at 1.2.2, below the releases the feeds offer, and both feed URLs point at
    // tunneled hosts.
    manager("1.2.2");
    put("NewsFeedURL", kNewsURL);
    put("ReleaseFeedURL", kReleasesURL);
  }

  // Writes into the sandboxed registry under `key`, the user preferences unless a policy path is
  // given.
  void put(const std::string& name, const common::registry::Input& value, const std::string& key = kUser) {
    const std::vector<std::string> paths{key + name};
    ASSERT_TRUE(common::registry::Put(value, paths));
  }
  // Absent values, non-string values and failed reads all come back as "", so callers cannot tell
  // them apart.
  std::string stored(const std::string& name) {
    const std::vector<std::string> paths{kUser + name};
    auto v = common::registry::Get(paths);
    if (!v || !v->has_value()) return "";
    const std::string* s = std::get_if<std::string>(&**v);
    return s ? *s : "";
  }
  // The manager's answer to --version.
  void manager(const std::string& version) {
    // A shell script standing in for the manager; RIX_EXE_PATH in env() points the tool at it.
    auto p = work_.write("rix.exe", "#!/bin/sh\necho " + version + "\n");
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  // The folder under LOCALAPPDATA where the tool looks for sealed .dll workers.
  std::filesystem::path syncRoot() const { return appData_.path() / "Brindle Software/rix/.sync"; }

  // Each run gets only these variables: the sandboxed registry, the test root as trust store, all
  // https through the tunnel proxy, an empty NO_PROXY so no host bypasses it, the chosen bus, and
  // a PATH that puts work_ first so its xdg-open wins.
  std::vector<std::string> env(const std::string& busAddress) const {
    return {"RIX_REGISTRY_DIR=" + registry_.directory().string(),
            "LOCALAPPDATA=" + appData_.path().string(),
            "SSL_CERT_FILE=" + testing::pkiFile("root.pem").string(),
            "HTTPS_PROXY=http://127.0.0.1:" + std::to_string(proxyPort_),
            "NO_PROXY=",
            "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
            "RIX_EXE_PATH=" + (work_.path() / "rix.exe").string(),
            "PATH=" + work_.path().string() + ":/usr/bin:/bin"};
  }
  // The default bus carries the fake notification service; syncOn lets a test pass a bus without
  // one.
  ProgramExit sync(std::vector<std::string> args) { return syncOn(service_.busAddress(), std::move(args)); }
  ProgramExit syncOn(const std::string& bus, std::vector<std::string> args) {
    args.insert(args.begin(), kBin + "sync");
    return runProgram(args, {}, {env(bus)});
  }
  std::vector<testing::ReceivedNotification> toasts() {
    auto got = service_.received();
    // A failed read of the service's log counts as a test failure and as no notifications.
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : std::vector<testing::ReceivedNotification>{};
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& t : toasts()) out.push_back(t.title);
    return out;
  }
  // A worker payload in the sync root; false when this build has no payload key.
  bool worker(const std::string& name, const std::string& source) {
    // Seals the JavaScript source into <name>.dll with the build key and the allowed signer's key
    // and chain. It returns true once a seal was attempted; a failed seal shows up through EXPECT,
    // not through the result.
    if (kBuildKey.empty()) return false;
    std::filesystem::create_directories(syncRoot());
    const std::string in = work_.write(name + ".js", source).string();
    ProgramExit r = runProgram({kBin + "sync-payload", "--key", std::string(kBuildKey), "--sign-key",
                                testing::pkiFile("signer-ec256.key.pem").string(), "--chain",
                                testing::pkiFile("signer-ec256.chain.pem").string(), in,
                                (syncRoot() / (name + ".dll")).string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return true;
  }

  static std::string rss(const std::vector<std::pair<std::string, std::string>>& items) {
    // Descriptions are numbered from 1 in feed order, so "About 2" names the second item. pubDate
    // text goes in unchanged, so tests can feed malformed dates.
    std::string doc = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>News</title>";
    int n = 0;
    for (const auto& [title, date] : items) {
      doc += fmt::format("<item><title>{}</title><description>About {}</description><pubDate>{}</pubDate>"
                         "<link>https://rix.brindlesoftware.com/news/{}</link></item>",
                         title, ++n, date, n);
    }
    return doc + "</channel></rss>";
  }
  static std::string releases(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Each entry's title is its version, and its link points at that version's release tag page.
    std::string doc = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Releases</title>";
    for (const auto& [version, updated] : entries) {
      doc += fmt::format("<entry><title>{0}</title><link rel=\"alternate\" href=\"https://github.com/brindlesoftware/"
                         "rix/releases/tag/{0}\"/><updated>{1}</updated></entry>",
                         version, updated);
    }
    return doc + "</feed>";
  }

  // Member order matters: cert_ must exist before nginx_, which is built from cert_.nginx().
  testing::RegistrySandbox registry_;
  testing::TempDir appData_, work_;
  FeedCertificate cert_;
  testing::Nginx nginx_{cert_.nginx()};
  testing::NotificationService service_;
  testing::Subprocess proxy_;
  int proxyPort_ = 0;
};

TEST_F(FeedsE2E, NewsShowsTheFirstThreeNewEntriesAsPlainText) {
  // Old lies before --since and "soon" has no date, so neither counts. The 2020-01-01 item,
  // exactly at --since, does count. Of the dated new items only the first three become
  // notifications; Fourth and Fifth are left out.
  nginx_.put("news.xml", rss({{"Old", "Tue, 31 Dec 2019 23:59:59 GMT"},
                              {"Tom &amp;amp; Jerry &lt;b&gt;bold&lt;/b&gt;", "Wed, 01 Jan 2020 00:00:00 GMT"},
                              {"Undated", "soon"},
                              {"Second", "2021-06-01T10:00:00+02:00"},
                              {"Third", "Sat, 01 Jan 2022 00:00:00 +0000"},
                              {"Fourth", "01 Jan 23 00:00 GMT"},
                              {"Fifth", "Mon, 01 Jan 2024 00:00:00 GMT"}}));
  // One second back, so a stored time with whole-second precision cannot compare below it.
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
  ProgramExit r = sync({"news", "--since", "2020-01-01T00:00:00Z"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");

  const auto got = toasts();
  ASSERT_EQ(got.size(), 3u);
  // The XML "&amp;amp;" reads as "&amp;", which is then decoded to "&"; "&lt;b&gt;" reads as
  // "<b>", which is then stripped.
  EXPECT_EQ(got[0].title, "Tom & Jerry bold");
  EXPECT_EQ(got[0].body, "About 2");
  EXPECT_EQ(got[0].appName, "BrindleSoftware.RixWindows");
  EXPECT_THAT(got[0].actions, ElementsAre(Pair("0", "Read")));
  EXPECT_THAT(got[0].hints, ElementsAre(Pair("sound-name", "ms-winsoundevent:Notification.Default")));
  EXPECT_EQ(got[1].title, "Second");
  EXPECT_EQ(got[2].title, "Third");

  // The time of this check is stored, whatever --since said.
  const std::string last = stored("LastNewsCheck");
  ASSERT_FALSE(last.empty());
  // The string comparison works only because the stored format is fixed width, most significant
  // field first.
  EXPECT_GE(last, common::timestamp::formatLocalTimestamp(before));
}

TEST_F(FeedsE2E, NewsWithNothingNewSaysSince) {
  // Entries with an unreadable or empty date never count as new, so nothing is notified and the
  // cut-off is printed.
  nginx_.put("news.xml", rss({{"Undated", "someday"}, {"Also undated", ""}}));
  ProgramExit r = sync({"news", "--since", "2020-01-01T00:00:00+02:00"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "No new news since 2020-01-01 00:00:00\n");
  EXPECT_THAT(toasts(), IsEmpty());

  // Without --since, the last check is the cut-off.
  put("LastNewsCheck", std::string("2030-05-06 07:08:09"));
  // A 2024 item is older than the stored 2030 check, so nothing is new.
  nginx_.put("news.xml", rss({{"Before", "Mon, 01 Jan 2024 00:00:00 GMT"}}));
  r = sync({"news"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "No new news since 2030-05-06 07:08:09\n");
}

TEST_F(FeedsE2E, NewsFeedRefusals) {
  nginx_.put("broken.xml", "<rss><channel><item><title>x</title></channel></rss>");
  nginx_.put("empty.xml", "<rss><channel/></rss>");
  nginx_.put("news.xml", rss({{"One", "Mon, 01 Jan 2024 00:00:00 GMT"}}));
  // 17 MiB of title pushes the document past the 16777216-byte limit named in the expected error.
  nginx_.put("huge.xml", rss({{std::string(17 << 20, 'x'), "Mon, 01 Jan 2024 00:00:00 GMT"}}));
  struct Case {
    std::string url;
    std::string err;
    std::string errToo;
  } cases[] = {
      {"  ", "missing news feed URL\n", ""},
      {"http://rix.brindlesoftware.com/news.xml", "news feed URL (http://rix.brindlesoftware.com/news.xml) must be from a trusted host\n",
       "untrusted URL scheme: http\n"},
      {"https://evilrix.brindlesoftware.com/news.xml", "must be from a trusted host\n", ""},
      {"https://rix.brindlesoftware.com/missing.xml", "unexpected status code: 404\n", ""},
      {"https://rix.brindlesoftware.com/broken.xml", "XML syntax error on line 1: mismatched tag\n", ""},
      {"https://rix.brindlesoftware.com/empty.xml", "expected element type <feed> but have <rss>\n", ""},
      {"https://rix.brindlesoftware.com/huge.xml", "feed larger than 16777216 bytes\n", ""},
  };
  // Each case expects status 1 and both fragments on standard error; an empty errToo matches
  // anything. A blank URL counts as missing, and the look-alike host is refused too. An RSS
  // document with no items is refused as the wrong feed type.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    put("NewsFeedURL", c.url);
    ProgramExit r = sync({"news", "--since", "2020-01-01T00:00:00Z"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_THAT(r.err, HasSubstr(c.errToo));
  }
  // A redirect to a host that is not trusted never delivers that host's feed.
  put("NewsFeedURL", std::string("https://rix.brindlesoftware.com/moved.xml"));
  ProgramExit r = sync({"news", "--since", "2020-01-01T00:00:00Z"});
  EXPECT_EQ(r.status, 1);
  // Either the redirect is not followed or its target is refused; both must leave no notification
  // and no stored check time.
  EXPECT_THAT(r.err, ::testing::AnyOf(HasSubstr("unexpected status code: 302"),
                                      HasSubstr("(https://elsewhere.example.test/news.xml) must be from a trusted host")));
  EXPECT_THAT(toasts(), IsEmpty());
  EXPECT_EQ(stored("LastNewsCheck"), "");
}

TEST_F(FeedsE2E, NewsWithoutANotificationServiceTellsAndGoesOn) {
  // A session bus with no notification service on it.
  testing::NotificationService bare(/*withService=*/false);
  ASSERT_TRUE(bare.ok()) << bare.error();
  nginx_.put("news.xml", rss({{"One", "Mon, 01 Jan 2024 00:00:00 GMT"}}));
  ProgramExit r = syncOn(bare.busAddress(), {"news", "--since", "2020-01-01T00:00:00Z"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A failed notification is reported on standard output; the command still exits 0 and still
  // stores the check time.
  EXPECT_THAT(r.out, HasSubstr("Failed to send notification for news entry 'One': no notification service"));
  EXPECT_NE(stored("LastNewsCheck"), "");
}

TEST_F(FeedsE2E, ReleaseNotificationOffersViewAndUpgrade) {
  // The last check is before v1.2.3's date, and the manager reports 1.2.2 from SetUp, so v1.2.3 is
  // new.
  put("LastUpdateCheck", std::string("2024-01-01 00:00:00"));
  nginx_.put("releases.atom", releases({{"v1.2.3", "2024-03-01T00:00:00Z"}, {"v1.2.2", "2024-02-01T00:00:00Z"}}));
  // A fake xdg-open, found first on PATH, writes its first argument into "opened".
  auto opener = work_.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + (work_.path() / "opened").string() + "'\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  // "opened" is a FIFO, so the script's write blocks until cat below opens it, and reader sees
  // exactly what the button launched.
  ASSERT_EQ(mkfifo((work_.path() / "opened").c_str(), 0600), 0);

  ProgramExit r = sync({"releases"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto got = toasts();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].title, "Update Available");
  EXPECT_EQ(got[0].body, "rix v1.2.3 is available.");
  EXPECT_THAT(got[0].actions, ElementsAre(Pair("0", "View"), Pair("1", "Upgrade")));
  EXPECT_GT(stored("LastUpdateCheck"), "2024-01-01 00:00:00");

  // The button works after the command has ended.
  testing::Subprocess reader({"/bin/cat", (work_.path() / "opened").string()});
  // Action "1" is the Upgrade button; pressing it must launch an upgrade URL naming the release's
  // version.
  ASSERT_TRUE(service_.press(got[0].id, "1"));
  EXPECT_TRUE(reader.waitForOutput("rix://upgrade?version=v1.2.3\n")) << reader.output();

  // Nothing newer since this check: nothing to tell.
  r = sync({"releases"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(toasts().size(), 1u);
}

TEST_F(FeedsE2E, ReleasesIgnoresAMissingNotificationServiceAndBadManagers) {
  testing::NotificationService bare(/*withService=*/false);
  ASSERT_TRUE(bare.ok()) << bare.error();
  put("LastUpdateCheck", std::string("2024-01-01 00:00:00"));
  nginx_.put("releases.atom", releases({{"v1.2.3", "2024-03-01T00:00:00Z"}}));
  // Without a notification service, releases still exits 0, prints nothing and advances the check
  // time.
  ProgramExit r = syncOn(bare.busAddress(), {"releases"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_GT(stored("LastUpdateCheck"), "2024-01-01 00:00:00");

  // A manager that fails to report its version makes releases fail with status 1 and leaves
  // LastUpdateCheck unchanged.
  work_.write("rix.exe", "#!/bin/sh\necho no >&2\nexit 2\n");
  put("LastUpdateCheck", std::string("2024-01-01 00:00:00"));
  r = sync({"releases"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("exit status 2"));
  EXPECT_EQ(stored("LastUpdateCheck"), "2024-01-01 00:00:00");
}

TEST_F(FeedsE2E, UpgradeChecksTheFeedAndObeysPolicy) {
  nginx_.put("releases.atom",
             releases({{"v9.0.0", "2010-01-01T00:00:00Z"},  // older than ten years: never offered
                       {"v2.0.0", "2024-03-01T00:00:00Z"}}));
  // The manager equals the newest dated release, so both forms report nothing new; v9.0.0 is
  // skipped for its age despite the higher version.
  manager("2.0.0");
  for (const char* check : {"", "--check"}) {
    std::vector<std::string> args{"upgrade"};
    if (*check) args.push_back(check);
    ProgramExit r = sync(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "No new releases available.\n");
  }

  // "v1.9.0" with its leading v still compares below v2.0.0.
  manager("v1.9.0");
  ProgramExit r = sync({"upgrade", "--check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "v2.0.0 available\n");
  // No upgrade.dll: nothing to run and nothing said.
  r = sync({"upgrade"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");

  // A DWORD under the machine policy key blocks the upgrade run, but --check still reports the
  // release.
  put("DisableUpgrade", std::uint32_t{1}, kMachinePolicy);
  // Sealed while blocked, so the later unblocked run proves that upgrade hands the latest version
  // to the worker. Its thrown error is printed while the status stays 0.
  const bool haveWorker = worker("upgrade", "(config) => { throw new Error('ran for ' + config.latest); }");
  r = sync({"upgrade"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Upgrade blocked by computer policy.\n");
  r = sync({"upgrade", "--check"});
  EXPECT_EQ(r.out, "v2.0.0 available\n");

  if (!haveWorker) return;
  put("DisableUpgrade", std::uint32_t{0}, kMachinePolicy);
  r = sync({"upgrade"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("failed to run update worker: "));
  EXPECT_THAT(r.out, HasSubstr("ran for v2.0.0"));
}

TEST_F(FeedsE2E, SyncDoesNothingWhenAnnouncementsAreOff) {
  nginx_.put("news.xml", rss({{"One", "Mon, 01 Jan 2024 00:00:00 GMT"}}));
  // A string "1" turns announcements off; sync then fetches nothing, as the empty access log
  // shows.
  put("DisableAnnouncements", std::string("1"));
  ProgramExit r = sync({"sync"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(nginx_.accessLog(), "");
  EXPECT_THAT(toasts(), IsEmpty());

  // On again: both feeds are read, and a failing one does not fail sync.
  put("DisableAnnouncements", std::string("0"));
  put("LastNewsCheck", std::string("2020-01-01 00:00:00"));
  r = sync({"sync"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(titles(), ElementsAre("One"));
  // releases.atom was never served, so its fetch gets 404, yet sync still exits 0 and news still
  // notifies.
  EXPECT_THAT(nginx_.accessLog(), HasSubstr("GET /releases.atom 404"));
}

TEST_F(FeedsE2E, NewsWorkerSeesTheNewEntriesAndCanStopTheCommand) {
  nginx_.put("news.xml", rss({{"One", "Mon, 01 Jan 2024 00:00:00 GMT"}, {"Two", "Tue, 02 Jan 2024 00:00:00 GMT"}}));
  // The worker throws to report what it saw: the configured URL, since as a local timestamp, and
  // each entry's title and ISO date. A thrown error is printed, and the command goes on to notify
  // both entries.
  if (!worker("news", "(config) => { throw new Error('seen ' + config.checkURL + ' ' + config.since + ' ' + "
                      "config.entries.map(e => e.Title + '@' + e.Date.toISOString()).join(',')); }")) {
    GTEST_SKIP() << "this build has no payload key";
  }
  ProgramExit r = sync({"news", "--since", "2020-01-01T00:00:00Z"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Failed to run news worker: "));
  EXPECT_THAT(r.out, HasSubstr("seen " + kNewsURL +
                               " 2020-01-01 00:00:00 One@2024-01-01T00:00:00.000Z,Two@2024-01-02T00:00:00.000Z"));
  EXPECT_THAT(titles(), ElementsAre("One", "Two"));

  // A worker returning false stops the command: nothing printed, no new notifications and
  // LastNewsCheck left as it was.
  ASSERT_TRUE(worker("news", "(config) => false"));
  put("LastNewsCheck", std::string("2020-01-01 00:00:00"));
  r = sync({"news"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(toasts().size(), 2u);
  EXPECT_EQ(stored("LastNewsCheck"), "2020-01-01 00:00:00");
}

}  // namespace
}  // namespace rix
