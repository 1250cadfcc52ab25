// The prompt globals on recorded dialogs: which box each call shows, and
// what the script gets back.
#include "worker/global/prompts.h"

#include <gtest/gtest.h>

#include "support/matchers.h"
#include "support/registry_sandbox.h"
#include "support/scoped_env.h"
#include "support/servers/notification_service.h"
#include "worker/engine/context_fixture.h"
#include "worker/recording_dialogs.h"

namespace rix::sync::worker::global {
namespace {

using rix::testing::Succeeded;

// Each test gets a fresh context with the prompt globals bound to RecordingDialogs, which logs
// every box in `shown` and takes one entry of `answers` per box, in order.
class PromptsTest : public engine::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // Runs after ContextTest::SetUp, because that is where ctx_ comes from.
    ASSERT_THAT(Prompts(*ctx_, &dialogs_), Succeeded());
  }

  // The call's value as "Error: message" for an Error, JSON otherwise, or
  // "thrown: ..." when it throws.
  std::string call(const std::string& expression) {
    // Wrapping the expression keeps a returned Error apart from a thrown one: a returned Error
    // becomes "Error: message", while a throw fails evalScript and takes the "thrown:" branch.
    Result<engine::Value> v = ctx_->evalScript(
        "(() => { const r = " + expression + "; return r instanceof Error ? 'Error: ' + r.message : JSON.stringify(r); })()",
        "test.js");
    if (!v) return "thrown: " + v.error().message();
    return ctx_->toString(v->get()).value_or("?");
  }

  rix::testing::RecordingDialogs dialogs_;
};

// Bad arguments come back as Error values rather than exceptions; an explicit undefined default
// counts as bad, unlike leaving the argument out.
TEST_F(PromptsTest, BadArgumentsAreErrorValuesAndShowNoBox) {
  const struct {
    const char* call;
    const char* want;
  } cases[] = {
      {"alert()", "Error: alert requires a message"},
      {"confirm()", "Error: confirm requires a message"},
      {"confirm(5)", "Error: confirm message must be a string"},
      {"prompt()", "Error: prompt requires a message"},
      {"prompt(null)", "Error: prompt message must be a string"},
      {"prompt('name?', 3)", "Error: prompt default value must be a string"},
      {"prompt('name?', undefined)", "Error: prompt default value must be a string"},
      {"secret()", "Error: secret requires a message"},
      {"secret({})", "Error: secret message must be a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(call(c.call), c.want);
  }
  // Arguments are checked before any box is shown.
  EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(PromptsTest, AlertChoosesTitleAndIcon) {
  // One answer per alert; the last one fails, yet that alert still returns null.
  dialogs_.answers = {"", "", "", "", "fail"};
  for (const char* c : {"alert('hi')", "alert(42, '', ' WARNING ')", "alert('x', 'T', 'Error')",
                        "alert('y', 7, 'bogus')", "alert('z')"}) {
    EXPECT_EQ(call(c), "null") << c;
  }
  // Traced: ' WARNING ' is trimmed and matched regardless of case; an empty title, or the
  // non-string title 7, falls back to "Rix"; the unknown icon 'bogus' falls back to info; the
  // number 42 is shown as text.
  EXPECT_EQ(dialogs_.shown, (std::vector<std::string>{"message info [Rix] hi", "message warning [Rix] 42",
                                                       "message error [T] x", "message info [Rix] y",
                                                       "message info [Rix] z"}));
}

TEST_F(PromptsTest, AnswersCancelsAndFailures) {
  // "" accepts, "cancel" cancels, "fail" makes the box fail, and any other entry is the text
  // typed.
  dialogs_.answers = {"", "cancel", "fail", "Ada", "", "cancel", "s3cret", "cancel", "fail"};
  EXPECT_EQ(call("confirm('go?')"), "true");
  // A canceled confirm is false, not an exception; a failed box throws instead.
  EXPECT_EQ(call("confirm('go?')"), "false");
  EXPECT_EQ(call("confirm('go?')"), "thrown: Error: no desktop");
  EXPECT_EQ(call("prompt('name?', 'Bob')"), R"("Ada")");
  EXPECT_EQ(call("prompt('name?')"), R"("")");
  // Unlike confirm, a canceled prompt throws.
  EXPECT_EQ(call("prompt('name?')"), "thrown: Error: dialog canceled");
  EXPECT_EQ(call("secret('Token')"), R"("s3cret")");
  EXPECT_EQ(call("secret('Token')"), "thrown: Error: dialog canceled");
  EXPECT_EQ(call("secret('Token')"), "thrown: Error: no desktop");
  // The fourth box is the first prompt, with its default shown in brackets.
  EXPECT_EQ(dialogs_.shown[3], "entry name? [Bob]");
  // The seventh box is the first secret: a password box with no default.
  EXPECT_EQ(dialogs_.shown[6], "password Token");
}

// notify shows a desktop notification for the tool's own application ID
// and returns null at once; with nothing on the desktop to show it, the
// script sees no difference.
TEST_F(PromptsTest, NotifyReachesTheNotificationService) {
  rix::testing::RegistrySandbox registry;
  rix::testing::ScopedEnv env;
  // Arguments are checked before any bus is touched.
  EXPECT_EQ(call("notify()"), "Error: notify requires a message");

  // A session bus with no notification service on it: notify still returns null.
  rix::testing::NotificationService bare(/*withService=*/false);
  ASSERT_TRUE(bare.ok()) << bare.error();
  env.set("DBUS_SESSION_BUS_ADDRESS", bare.busAddress());
  EXPECT_EQ(call("notify('nobody listens')"), "null");

  rix::testing::NotificationService service;
  ASSERT_TRUE(service.ok()) << service.error();
  env.set("DBUS_SESSION_BUS_ADDRESS", service.busAddress());
  EXPECT_EQ(call("notify('Done <b>1</b>')"), "null");
  // A number message is sent as its text, a string title is used, and the third argument shows up
  // in none of the received fields.
  EXPECT_EQ(call("notify(42, 'Sync', 'ignored')"), "null");
  auto got = service.received();
  ASSERT_THAT(got, Succeeded());
  // Only the two calls made on the serving bus arrive.
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].appName, "BrindleSoftware.RixWindows");
  EXPECT_EQ((*got)[0].title, "");
  // The service reads bodies as markup: the text arrives escaped, so it
  // shows as written.
  EXPECT_EQ((*got)[0].body, "Done &lt;b&gt;1&lt;/b&gt;");
  EXPECT_TRUE((*got)[0].actions.empty());
  EXPECT_EQ((*got)[1].title, "Sync");
  EXPECT_EQ((*got)[1].body, "42");
  // notify never goes through the dialog boxes.
  EXPECT_TRUE(dialogs_.shown.empty());
}

}  // namespace
}  // namespace rix::sync::worker::global
