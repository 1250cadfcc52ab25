// The dialog module on recorded dialogs: which box each call shows, and
// what the script gets back.
#include "worker/module/dialog/dialog.h"

#include <gtest/gtest.h>

#include "support/matchers.h"
#include "support/scoped_env.h"
#include "worker/engine/context_fixture.h"
#include "worker/recording_dialogs.h"

namespace rix::sync::worker::module {
namespace {

using rix::testing::Succeeded;

// The fixture registers the dialog module against a recorder that hands out scripted answers and
// logs each box it is asked to show.
class DialogModuleTest : public engine::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // A fixed HOME, with USERPROFILE removed, makes the default directory appear as /home/ada in
    // every recorded box.
    env_.set("HOME", "/home/ada").unset("USERPROFILE");
    ASSERT_THAT(Register(*ctx_, dialogModule(dialogs_)), Succeeded());
  }

  // The value of `expression` after importing the module as `dialog`.
  std::string call(const std::string& expression) {
    // A returned Error comes back as "Error: " and its message, any other value as JSON, and a
    // thrown error as "thrown: " and its message. This lets the tests tell returned errors apart
    // from thrown ones.
    Result<engine::Value> done = ctx_->evalModule(
        "import dialog from 'dialog';\nconst r = " + expression +
            ";\nglobalThis.out = r instanceof Error ? 'Error: ' + r.message : JSON.stringify(r);",
        "test.js");
    if (!done) return "thrown: " + done.error().message();
    Result<engine::Value> out = ctx_->getGlobal("out");
    // "?" stands for an `out` that is missing or cannot be turned into a string.
    return out ? ctx_->toString(out->get()).value_or("?") : "?";
  }

  rix::testing::ScopedEnv env_;
  // In these tests each shown box takes the next answer. The answer "cancel" yields a
  // cancellation, and "fail" yields a "no desktop" failure.
  rix::testing::RecordingDialogs dialogs_;
};

TEST_F(DialogModuleTest, SelectShowsTheBoxTheOptionsAskFor) {
  // There is one answer for each of the five select calls below, in call order.
  dialogs_.answers = {"/home/ada/a.zip", "/tmp/one", "/tmp/dir", "/tmp/new.txt", "/x"};
  EXPECT_EQ(call("dialog.select()"), R"("/home/ada/a.zip")");
  // With `multiple`, the result is an array. The filter keeps only string patterns, dropping 7,
  // and drops `Bad`, whose value is not an array.
  EXPECT_EQ(call("dialog.select({ multiple: true, filter: { Archives: ['*.zip', 7, '*.7z'], Bad: '*.x' } })"),
            R"(["/tmp/one"])");
  // A string first argument becomes the starting folder.
  EXPECT_EQ(call("dialog.select('/srv', { directory: true })"), R"("/tmp/dir")");
  // `save` takes precedence over both `multiple` and `directory`, so the result is a single path.
  EXPECT_EQ(call("dialog.select({ save: true, multiple: true, directory: 'yes' })"), R"("/tmp/new.txt")");
  // A non-string path falls back to HOME, and the non-boolean `directory: 1` still opens a file
  // box, as does 'yes' above.
  EXPECT_EQ(call("dialog.select(5, { directory: 1 })"), R"("/x")");
  EXPECT_EQ(dialogs_.shown, (std::vector<std::string>{"open /home/ada", "open-many /home/ada Archives=*.zip,*.7z",
                                                       "folder /srv", "save /home/ada", "open /home/ada"}));
}

TEST_F(DialogModuleTest, SelectCancelsAndFailuresThrow) {
  dialogs_.answers = {"cancel", "fail"};
  EXPECT_EQ(call("dialog.select({ save: true })"), "thrown: Error: dialog canceled");
  EXPECT_EQ(call("dialog.select()"), "thrown: Error: no desktop");
  // A getter that throws while the filter is read comes back as a returned Error, before any box
  // is shown. That is why two answers are enough here.
  EXPECT_EQ(call("dialog.select({ filter: { get Odd() { throw new Error('no'); } } })"),
            "Error: failed to parse filter patterns: Error: no");
}

TEST_F(DialogModuleTest, ListShowsTheStringItems) {
  dialogs_.answers = {"b", "cancel", "fail"};
  // Only the string items reach the box: 1, 2n and the function are dropped, leaving "a|b".
  EXPECT_EQ(call("dialog.list('Pick', [1, 'a', 2n, () => 0, 'b'], { title: 'T' })"), R"("b")");
  // A non-string title is shown as empty, and a cancelled list returns null rather than throwing.
  EXPECT_EQ(call("dialog.list('Pick', ['a'], { title: 5 })"), "null");
  EXPECT_EQ(call("dialog.list('Pick', ['a'])"), "thrown: Error: no desktop");
  EXPECT_EQ(dialogs_.shown, (std::vector<std::string>{"list [T] Pick: a|b", "list [] Pick: a", "list [] Pick: a"}));
}

TEST_F(DialogModuleTest, ListArgumentErrorsAreValues) {
  // Every bad argument here is returned as an Error value.
  const struct {
    const char* call;
    const char* want;
  } cases[] = {
      {"dialog.list('Pick')", "Error: dialog.list requires at least 2 arguments: message and items"},
      {"dialog.list(1, [])", "Error: dialog.list message must be a string"},
      {"dialog.list('Pick', 'a,b')", "Error: dialog.list items must be an array"},
      {"dialog.list('Pick', new Proxy([], { get() { throw new Error('no'); } }))",
       "Error: failed to parse items array: Error: no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(call(c.call), c.want);
  }
  // No argument error gets as far as showing a box.
  EXPECT_TRUE(dialogs_.shown.empty());
}

}  // namespace
}  // namespace rix::sync::worker::module
