// How the notifications module reads its calls: which form each call takes
// and what it refuses, seen from a script.
#include "worker/module/notifications/notification_args.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "worker/engine/context_fixture.h"

namespace rix::sync::worker::module {
namespace {

using engine::Args;
using engine::Context;

// Flattens a parsed call into one line split by '|', so each case compares a single string.
std::string describe(const RegisterCall& call) { return fmt::format("register {}|{}", call.appID, call.displayName); }

std::string describe(const SendCall& call) {
  // An empty sound leaves a trailing '|', as in the expected "send ...|Title|Body|".
  std::string out = fmt::format("send {}|{}|{}|{}", call.appID, call.title, call.message, call.sound);
  // Each action is appended as " [label->url]", keeping the label's blanks so the tests can see
  // whether it was trimmed.
  for (const ToastButtonArg& a : call.actions) out += fmt::format(" [{}->{}]", a.label, a.url);
  return out;
}

class NotificationArgsTest : public engine::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // Each probe answers what its call would do, or the Error it returns.
    auto probe = [](auto read) {
      return [read](Context& context, const Args& args) -> Result<engine::Value> {
        auto call = read(context, args);
        if (!call) return context.newError(call.error());
        return context.newString(describe(*call));
      };
    };
    ASSERT_TRUE(ctx_->defineFunction("register", probe([](Context& c, const Args& a) { return registerCall(c, a); })));
    // The last argument picks the form: false reads send, true reads sendWithAudio, which needs a
    // sound and has its own error message.
    ASSERT_TRUE(ctx_->defineFunction("send", probe([](Context& c, const Args& a) { return sendCall(c, a, false); })));
    ASSERT_TRUE(
        ctx_->defineFunction("sendWithAudio", probe([](Context& c, const Args& a) { return sendCall(c, a, true); })));
  }
  // The call's answer; an Error result as "Error: message".
  std::string run(std::string_view expression) {
    // The doubled braces are fmt escapes. The arrow function turns an Error result into "Error:
    // message" text, while a throw out of evalScript comes back as "threw: ".
    auto value = ctx_->evalScript(fmt::format("(() => {{ const r = {}; return r instanceof Error ? "
                                              "'Error: ' + r.message : r; }})()",
                                              expression),
                                  "test.js");
    if (!value) return "threw: " + value.error().message();
    return ctx_->toString(value->get()).value_or("?");
  }
};

TEST_F(NotificationArgsTest, EachCallPicksItsFormByItsArguments) {
  struct Case {
    std::string_view expression, answer;
  } cases[] = {
      {"register('Rix')", "register BrindleSoftware.RixWindows|Rix"},
      {"register(' my.app ', ' Mine ', 'extra')", "register my.app|Mine"},
      {"send('Title', 'Body')", "send BrindleSoftware.RixWindows|Title|Body|"},
      {"send('my.app', 'Title', 'Body')", "send my.app|Title|Body|"},
      {"send('Title', 'Body', [{label: 'Open', url: 'https://example.com/'}])",
       "send BrindleSoftware.RixWindows|Title|Body| [Open->https://example.com/]"},
      {"send('my.app', 'Title', 'Body', null)", "send my.app|Title|Body|"},
      {"send(1, 2)", "send BrindleSoftware.RixWindows|1|2|"},
      {"sendWithAudio('Title', 'Body', 'ms-winsoundevent:Notification.Mail')",
       "send BrindleSoftware.RixWindows|Title|Body|ms-winsoundevent:Notification.Mail"},
      {"sendWithAudio('my.app', 'Title', 'Body', 'sound', [{label: ' A ', url: 'u'}])",
       "send my.app|Title|Body|sound [ A ->u]"},
  };
  // The cases show the forms: one or two strings use the default app ID, an extra leading string
  // is the app ID, names are trimmed, extra arguments are ignored, numbers become text, a null
  // actions argument counts as none, and action labels are kept as given.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(run(c.expression), c.answer);
  }
}

TEST_F(NotificationArgsTest, RefusalsAreErrorValuesNotThrows) {
  const std::string_view send = "Error: notifications.send requires title, message (and optionally appID)";
  struct Case {
    std::string_view expression, answer;
  } cases[] = {
      {"register()", "Error: notifications.register requires displayName (and optionally appID)"},
      {"register('  ')", "Error: notifications.register requires displayName (and optionally appID)"},
      {"register('', 'Name')", "Error: notifications.register requires displayName (and optionally appID)"},
      {"send('  ', 'Body')", send},
      {"send('Title')", send},
      {"sendWithAudio('Title', 'Body')",
       "Error: notifications.sendWithAudio requires title, message, soundURI (and optionally appID)"},
      {"send('Title', 'Body', {label: 'a', url: 'b'})", "Error: actions must be an array of { label, url } objects"},
      {"send('Title', 'Body', [{label: 'Open'}])", "Error: actions[0].url must be a non-empty string"},
      {"send('Title', 'Body', [{label: 'a', url: 'b'}, 'x'])", "Error: actions[1] must be an object"},
      {"send('Title', 'Body', [{label: '', url: 'b'}])", "Error: actions[0].label must be a non-empty string"},
      {"send('Title', 'Body', [{label: 1, url: 'b'}])", "Error: actions[0].label must be a non-empty string"},
      {"send('Title', {toString() { throw new Error('no text'); }})", "Error: Error: no text"},
  };
  // Blank text after trimming is refused like a missing argument, and an empty app ID is refused
  // too. Action errors name the index of the bad item, and a toString that throws has its error's
  // text become the message, hence "Error: Error: no text".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(run(c.expression), c.answer);
  }
}

}  // namespace
}  // namespace rix::sync::worker::module
