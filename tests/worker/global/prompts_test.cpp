// The prompt globals on recorded dialogs: which box each call shows, and
// what the script gets back.
#include "worker/global/prompts.h"

#include <gtest/gtest.h>

#include "support/matchers.h"
#include "worker/engine/context_fixture.h"
#include "worker/recording_dialogs.h"

namespace rix::sync::worker::global {
namespace {

using rix::testing::Succeeded;

class PromptsTest : public engine::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_THAT(Prompts(*ctx_, &dialogs_), Succeeded());
  }

  // The call's value as "Error: message" for an Error, JSON otherwise, or
  // "thrown: ..." when it throws.
  std::string call(const std::string& expression) {
    Result<engine::Value> v = ctx_->evalScript(
        "(() => { const r = " + expression + "; return r instanceof Error ? 'Error: ' + r.message : JSON.stringify(r); })()",
        "test.js");
    if (!v) return "thrown: " + v.error().message();
    return ctx_->toString(v->get()).value_or("?");
  }

  rix::testing::RecordingDialogs dialogs_;
};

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
  EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(PromptsTest, AlertChoosesTitleAndIcon) {
  dialogs_.answers = {"", "", "", "", "fail"};
  for (const char* c : {"alert('hi')", "alert(42, '', ' WARNING ')", "alert('x', 'T', 'Error')",
                        "alert('y', 7, 'bogus')", "alert('z')"}) {
    EXPECT_EQ(call(c), "null") << c;
  }
  EXPECT_EQ(dialogs_.shown, (std::vector<std::string>{"message info [Rix] hi", "message warning [Rix] 42",
                                                       "message error [T] x", "message info [Rix] y",
                                                       "message info [Rix] z"}));
}

TEST_F(PromptsTest, AnswersCancelsAndFailures) {
  dialogs_.answers = {"", "cancel", "fail", "Ada", "", "cancel", "s3cret", "cancel", "fail"};
  EXPECT_EQ(call("confirm('go?')"), "true");
  EXPECT_EQ(call("confirm('go?')"), "false");
  EXPECT_EQ(call("confirm('go?')"), "thrown: Error: no desktop");
  EXPECT_EQ(call("prompt('name?', 'Bob')"), R"("Ada")");
  EXPECT_EQ(call("prompt('name?')"), R"("")");
  EXPECT_EQ(call("prompt('name?')"), "thrown: Error: dialog canceled");
  EXPECT_EQ(call("secret('Token')"), R"("s3cret")");
  EXPECT_EQ(call("secret('Token')"), "thrown: Error: dialog canceled");
  EXPECT_EQ(call("secret('Token')"), "thrown: Error: no desktop");
  EXPECT_EQ(dialogs_.shown[3], "entry name? [Bob]");
  EXPECT_EQ(dialogs_.shown[6], "password Token");
}

}  // namespace
}  // namespace rix::sync::worker::global
