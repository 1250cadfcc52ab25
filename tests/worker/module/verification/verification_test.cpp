// The verification module as workers see it, against dnsmasq and a greeter.
#include "worker/module/verification/verification.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/email/email.h"
#include "support/mail/dnsmasq.h"
#include "support/mail/smtp_greeter.h"
#include "support/matchers.h"
#include "support/scoped_env.h"
#include "worker/worker.h"

namespace rix::sync::worker::module {
namespace {

using rix::testing::Succeeded;

// Starts a greeter that answers with an SMTP 220 banner and a dnsmasq serving a small zone, then
// creates the worker only after RIX_DNS_SERVERS points at that dnsmasq.
class VerificationModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(greeter_.ok());
    // good.test has an MX record leading to the greeter's address; nomx.test has only an address
    // record and so stands for a domain without MX.
    dns_.emplace(rix::testing::DnsZone{.mx = {{"good.test", "mx.good.test", 10}},
                                       .hosts = {{"mx.good.test", greeter_.address()}, {"nomx.test", "127.0.0.1"}}});
    ASSERT_TRUE(dns_->ok()) << dns_->error();
    env_.set("RIX_DNS_SERVERS", dns_->server());
    Result<Worker> w = Worker::New();
    ASSERT_THAT(w, Succeeded());
    worker_.emplace(std::move(*w));
  }

  // The JSON of what `expression` gives in a module that imports the
  // module's default export as `verification`.
  std::string eval(std::string_view expression) {
    // Failures to evaluate or read back come back as strings starting "error: ", so they fail the
    // comparison instead of aborting the test.
    engine::Context& ctx = worker_->context();
    const std::string body = "import verification, { email } from 'verification';\nglobalThis.out = " +
                             std::string(expression) + ";";
    Result<engine::Value> done = ctx.evalModule(body, "test.js");
    if (!done) return "error: " + done.error().message();
    Result<engine::Value> out = ctx.getGlobal("out");
    if (!out) return "error: " + out.error().message();
    return ctx.toJson(out->get()).value_or("unserialisable");
  }

  // Members are built in declaration order, so the greeter exists before SetUp reads its address,
  // and destroyed in reverse, so the worker goes before the environment and dnsmasq.
  rix::testing::SmtpGreeter greeter_{"220 mx.good.test ready\r\n", common::email::kSMTPPort};
  std::optional<rix::testing::Dnsmasq> dns_;
  rix::testing::ScopedEnv env_;
  std::optional<Worker> worker_;
};

TEST_F(VerificationModuleTest, EmailAnswersAPairAndNeverThrows) {
  const std::string usage = R"j([false,"verification.email requires 1 string argument: email(address)"])j";
  // Wrong argument counts or types, a String object included, give the usage message; an
  // all-whitespace address is rejected after trimming; surrounding spaces and upper case are
  // accepted; no '@' is a format error; and a domain without MX fails just like one that does not
  // exist.
  struct Case {
    std::string_view expression;
    std::string json;
  } cases[] = {
      {"email()", usage},
      {"email('a@good.test', 'b@good.test')", usage},
      {"email(42)", usage},
      {"email(new String('a@good.test'))", usage},
      {"email(' \\t ')", R"([false,"verification.email requires a non-empty address"])"},
      {"email('  Jane@Good.TEST  ')", "[true,null]"},
      {"verification.email('jane@good.test')", "[true,null]"},
      {"email('jane.good.test')", R"([false,"invalid format"])"},
      {"email('jane@nomx.test')", R"([false,"unresolvable host"])"},
      {"email('jane@missing.test')", R"([false,"unresolvable host"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(eval(c.expression), c.json);
  }
  // Only the two accepted addresses reach the greeter, one connection each; every other case stops
  // before connecting.
  EXPECT_EQ(greeter_.connections(), 2);
}

}  // namespace
}  // namespace rix::sync::worker::module
