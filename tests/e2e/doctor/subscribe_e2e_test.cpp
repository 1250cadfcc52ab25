// `subscribe` through the built tool: what the subscription worker is given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <fmt/format.h>

#include "build/build_config.h"
#include "e2e/doctor/managed_home.h"

namespace rix::testing {
namespace {

using ::testing::HasSubstr;

// The full name of the user's account entry, else the account name.
std::string expectedName() {
  // getpwuid returns null when the effective user has no account entry; the expected name is then
  // empty.
  const passwd* entry = getpwuid(geteuid());
  if (entry == nullptr) return "";
  std::string gecos = entry->pw_gecos != nullptr ? entry->pw_gecos : "";
  // Only the part of the GECOS field before the first comma is the full name; when there is no
  // comma, find gives npos and the whole field is kept.
  gecos = gecos.substr(0, gecos.find(','));
  return gecos.empty() ? entry->pw_name : gecos;
}

class SubscribeE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp skips every test of this fixture, since without the key no sealed worker
    // would be run.
    if (!haveBuildKey()) GTEST_SKIP() << "the build has no payload key";
  }
  ManagedHome home_;
};

TEST_F(SubscribeE2E, TheWorkerGetsTheAddressTheUserAndTheMachine) {
  home_.seal(home_.syncRoot() / "subscription.dll",
             "(config) => { console.log(JSON.stringify(config)); return false; }");
  // The doubled closing brace ends the JSON object; {:?} writes a quoted, escaped string, so the
  // worker's JSON.stringify output can be compared byte for byte.
  const std::string facts = fmt::format(R"("name":{:?},"os":"windows","os_build":11,"signupURL":{:?}}})",
                                        expectedName(), build::kSignupUrl);
  // The empty address runs the command with no address argument; the worker still gets an "email"
  // key holding an empty string.
  for (std::string_view address : {"", "Jane@Example.com"}) {
    SCOPED_TRACE(address);
    std::vector<std::string> args{"subscribe"};
    if (!address.empty()) args.emplace_back(address);
    ProgramExit r = home_.sync(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, fmt::format(R"({{"email":{:?},{})", address, facts) + "\n");
  }
}

TEST_F(SubscribeE2E, AFailingOrMissingWorkerStillSucceeds) {
  // With no subscription.dll sealed yet, the command exits 0 and prints nothing.
  ProgramExit missing = home_.sync({"subscribe", "jane@example.com"});
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.out, "");

  home_.seal(home_.syncRoot() / "subscription.dll", "(config) => { throw new Error('offline'); }");
  ProgramExit failing = home_.sync({"subscribe", "jane@example.com"});
  EXPECT_EQ(failing.status, 0);
  EXPECT_EQ(failing.out, "Failed to run subscription worker: Error: offline\n");
}

}  // namespace
}  // namespace rix::testing
