// The address check against real peers: dnsmasq serves the MX records and
// a greeter on loopback plays the mail exchanger.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "common/email/email.h"
#include "common/email/smtp.h"
#include "platform/dns_resolver.h"
#include "support/mail/dnsmasq.h"
#include "support/mail/smtp_greeter.h"
#include "support/matchers.h"
#include "support/scoped_env.h"

namespace rix::common::email {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using rix::testing::Dnsmasq;
using rix::testing::DnsZone;
using rix::testing::FailedWith;
using rix::testing::FailedWithMessage;
using rix::testing::SmtpGreeter;
using rix::testing::Succeeded;

// Suite-wide peers shared by every test: three loopback greeters and a dnsmasq whose zone points
// at them. SetUp, not SetUpTestSuite, asserts that they started, so each test reports the failure
// itself.
class AddressCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Each greeter sends its text on every connection. All three use port 25, so each needs its
    // own loopback address.
    greeting_ = std::make_unique<SmtpGreeter>("220 mx.good.test ESMTP ready\r\n", kSMTPPort);
    refusing_ = std::make_unique<SmtpGreeter>("554 5.3.2 no service here\r\n", kSMTPPort);
    silent_ = std::make_unique<SmtpGreeter>("", kSMTPPort);
    // An address nobody listens on once its greeter has gone.
    closedAddress_ = SmtpGreeter("", kSMTPPort).address();
    // busy.test lists its backup first but gives mx.refusing.test the lower preference 5, so
    // sorting must put the refusing peer first. nomx.test has an address and no MX, and
    // mx.nowhere.test has no host record.
    DnsZone zone{
        .mx = {{"good.test", "mx.good.test", 10},
               {"busy.test", "backup.good.test", 20},
               {"busy.test", "mx.refusing.test", 5},
               {"refusing.test", "mx.refusing.test", 10},
               {"silent.test", "mx.silent.test", 10},
               {"closed.test", "mx.closed.test", 10},
               {"lost.test", "mx.nowhere.test", 10}},
        .hosts = {{"mx.good.test", greeting_->address()},
                  {"backup.good.test", greeting_->address()},
                  {"mx.refusing.test", refusing_->address()},
                  {"mx.silent.test", silent_->address()},
                  {"mx.closed.test", closedAddress_},
                  {"nomx.test", "127.0.0.1"}},
    };
    // Built last because the zone needs the greeters' addresses.
    dns_ = std::make_unique<Dnsmasq>(zone);
  }
  static void TearDownTestSuite() {
    dns_.reset();
    greeting_.reset();
    refusing_.reset();
    silent_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(greeting_->ok() && refusing_->ok() && silent_->ok()) << "no loopback address free for port 25";
    ASSERT_TRUE(dns_->ok()) << dns_->error();
    // For each test, the resolver is pointed at the dnsmasq server through env_.
    env_.set("RIX_DNS_SERVERS", dns_->server());
  }

  static inline std::unique_ptr<SmtpGreeter> greeting_, refusing_, silent_;
  static inline std::string closedAddress_;
  static inline std::unique_ptr<Dnsmasq> dns_;
  rix::testing::ScopedEnv env_;
};

TEST_F(AddressCheck, TheResolverAsksTheConfiguredServer) {
  auto mx = platform::lookupMX("busy.test");
  ASSERT_THAT(mx, Succeeded());
  ASSERT_EQ(mx->size(), 2u);
  EXPECT_EQ((*mx)[0].host, "mx.refusing.test");  // lowest preference first
  EXPECT_EQ((*mx)[1].host, "backup.good.test");
  // Having no MX records is a success with an empty list, while an unknown name is a NotFound
  // failure.
  EXPECT_THAT(platform::lookupMX("nomx.test"), ::testing::Optional(::testing::IsEmpty()));
  EXPECT_THAT(platform::lookupMX("missing.test"), FailedWith(errors::Kind::NotFound));
  EXPECT_THAT(platform::lookupHost("mx.good.test"), ::testing::Optional(::testing::ElementsAre(greeting_->address())));
}

TEST_F(AddressCheck, MailExchangerLookup) {
  EXPECT_TRUE(ValidMX("jane@good.test"));
  EXPECT_TRUE(ValidMX("odd@name@good.test"));  // the domain follows the last at sign
  EXPECT_FALSE(ValidMX("jane@nomx.test"));     // exists, but has no mail exchanger
  EXPECT_FALSE(ValidMX("jane@missing.test"));
  // Without an at sign, or with nothing after it, there is no domain to look up.
  EXPECT_FALSE(ValidMX("no-at-sign"));
  EXPECT_FALSE(ValidMX("jane@"));
}

TEST_F(AddressCheck, ValidateRunsFormatThenExchangerThenGreeting) {
  // Counting connections shows that, of the two Validate calls below, only one reaches the
  // greeter.
  const int before = greeting_->connections();
  EXPECT_THAT(Address{"Jane.Doe@GOOD.Test"}.Validate(), Succeeded());
  EXPECT_THAT(Address{"Jane Doe <jane@good.test>"}.Validate(), FailedWithMessage("unresolvable host"));
  EXPECT_EQ(greeting_->connections(), before + 1);

  // Format is checked first, so text without an at sign never reaches DNS.
  EXPECT_THAT(Address{"jane.good.test"}.Validate(), FailedWithMessage("invalid format"));
  // A domain with no exchanger and an unknown domain give the same message.
  EXPECT_THAT(Address{"jane@nomx.test"}.Validate(), FailedWithMessage("unresolvable host"));
  EXPECT_THAT(Address{"jane@missing.test"}.Validate(), FailedWithMessage("unresolvable host"));
}

// Failures from the exchanger come back as SMTPError details. Code is the first three characters
// of the text, so dial failures give "dia" rather than a reply code.
TEST_F(AddressCheck, ExchangerFailuresAreSMTPErrors) {
  struct Case {
    std::string address;
    std::string text;  // the start of the error's text
    std::string code;
  } cases[] = {
      // The most preferred exchanger is the one asked.
      {"jane@busy.test", "554 5.3.2 no service here", "554"},
      {"jane@refusing.test", "554 5.3.2 no service here", "554"},
      {"jane@closed.test", "dial tcp " + closedAddress_ + ":25: Connection refused", "dia"},
      {"jane@lost.test", "dial tcp mx.nowhere.test:25: lookup mx.nowhere.test", "dia"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    Status status = Address{c.address}.Validate();
    ASSERT_FALSE(status);
    EXPECT_THAT(status.error().message(), StartsWith(c.text));
    // The detail is found through errors::as, and its Err message equals the whole error's
    // message, so no context is prefixed on top of it.
    const SMTPError* smtp = errors::as<SMTPError>(status.error());
    ASSERT_NE(smtp, nullptr);
    EXPECT_EQ(smtp->Err.message(), status.error().message());
    EXPECT_EQ(smtp->Code(), c.code);
  }
}

// A greeter that stays silent ends in a Timeout error naming the exchanger, the port and the 5 s
// limit, and it is still typed as SMTPError.
TEST_F(AddressCheck, AnExchangerThatNeverGreetsIsGivenUpAfterTheLimit) {
  Status status = ValidateHost("jane@silent.test");
  ASSERT_FALSE(status);
  EXPECT_THAT(status, FailedWith(errors::Kind::Timeout));
  EXPECT_EQ(status.error().message(), "mx.silent.test:25: no greeting within 5s");
  EXPECT_NE(errors::as<SMTPError>(status.error()), nullptr);
}

// Each case starts its own greeter on a port of its choosing and dials it directly with a 5 s
// limit.
TEST(Dial, ReadsAMultiLineGreetingAndRejectsGarbage) {
  struct Case {
    std::string greeting;
    std::optional<std::string> text;  // the greeting text, or none for a failure
    std::string error;
  } cases[] = {
      {"220-first\r\n220-second\r\n220 ready\r\n", "first\nsecond\nready", ""},
      {"220\r\n", "", ""},
      {"220 bare line feeds\n", "bare line feeds", ""},
      {"421-busy\r\n421 try later\r\n", std::nullopt, "421 busy\ntry later"},
      {"hello\r\n", std::nullopt, "malformed greeting \"hello\""},
      {"220-a\r\n250 b\r\n", std::nullopt, "malformed greeting \"250 b\""},
  };
  // Continuation lines (code plus '-') are joined with line feeds, a bare "220" gives empty text
  // and lone line feeds are accepted. A 421 reply fails with its code and joined text, and a line
  // without a code, or whose code differs from the first, is quoted as malformed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.greeting);
    SmtpGreeter greeter(c.greeting);
    ASSERT_TRUE(greeter.ok());
    auto client = dial(fmt::format("127.0.0.1:{}", greeter.port()), std::chrono::seconds(5));
    if (c.text) {
      ASSERT_THAT(client, Succeeded());
      EXPECT_EQ(client->greeting(), *c.text);
      // The server name is the host part of the dialled address.
      EXPECT_EQ(client->serverName(), "127.0.0.1");
    } else {
      EXPECT_THAT(client, FailedWithMessage(HasSubstr(c.error)));
    }
  }
}

}  // namespace
}  // namespace rix::common::email
