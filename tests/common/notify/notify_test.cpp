// The toast document, the ID registration, and toasts shown through a
// notification service on a private session bus.
#include "common/notify/notify.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registry_store.h"
#include "platform/registry_value.h"
#include "platform/toast.h"
#include "support/matchers.h"
#include "support/registry_sandbox.h"
#include "support/scoped_env.h"
#include "support/servers/notification_service.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace rix::common::notify {
namespace {

using ::rix::testing::FailedWith;
using ::rix::testing::NotificationService;
using ::rix::testing::Succeeded;
using ::testing::ElementsAre;
using ::testing::Pair;

// Each case compares the whole document string, so element order, attribute order and escaping are
// all fixed. An empty title drops its text element, while an empty message keeps one. An empty or
// blank sound gives a silent audio element, a non-blank sound is trimmed into src, and actions
// appear in the given order with protocol activation.
TEST(ToastXml, DocumentShapes) {
  const std::vector<Action> one{{"Read", "https://example.test/a?x=1&y=2"}};
  const std::vector<Action> two{{"View", "https://example.test/r"}, {"Upgrade", "rix://upgrade?version=v1.2.3"}};
  struct Case {
    const char* name;
    std::string title, message, sound;
    std::vector<Action> actions;
    std::string want;
  } cases[] = {
      {"title, message, silent, one action", "News", "Body", "", one,
       "<toast><visual><binding template=\"ToastGeneric\"><text>News</text><text>Body</text></binding></visual>"
       "<audio silent=\"true\"/><actions><action content=\"Read\" arguments=\"https://example.test/a?x=1&amp;y=2\" "
       "activationType=\"protocol\"/></actions></toast>"},
      {"empty title, special characters", "", "a < b & \"c\" 'd'", "", {},
       "<toast><visual><binding template=\"ToastGeneric\"><text>a &lt; b &amp; &quot;c&quot; 'd'</text></binding>"
       "</visual><audio silent=\"true\"/></toast>"},
      {"blank sound is silent", "T", "", "   ", {},
       "<toast><visual><binding template=\"ToastGeneric\"><text>T</text><text></text></binding></visual>"
       "<audio silent=\"true\"/></toast>"},
      {"sound trimmed, two actions in order", "T", "M", "  ms-winsoundevent:Notification.Default ", two,
       "<toast><visual><binding template=\"ToastGeneric\"><text>T</text><text>M</text></binding></visual>"
       "<audio src=\"ms-winsoundevent:Notification.Default\"/><actions>"
       "<action content=\"View\" arguments=\"https://example.test/r\" activationType=\"protocol\"/>"
       "<action content=\"Upgrade\" arguments=\"rix://upgrade?version=v1.2.3\" activationType=\"protocol\"/>"
       "</actions></toast>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildXML(c.title, c.message, c.sound, c.actions), c.want);
  }
}

TEST(ToastXml, EscapingIsOnePassInOrder) {
  // The input already holds "&lt;"; one pass turns its ampersand into &amp; instead of leaving the
  // entity alone. Double quotes become &quot;, while the apostrophe and the tab pass through
  // unchanged.
  EXPECT_EQ(escapeXML("&lt; <>\"'\t"), "&amp;lt; &lt;&gt;&quot;'\t");
}

// Runs inside a sandboxed registry. The display name is read back as the DisplayName string under
// the ID's own key below HKCU's AppUserModelId classes key. An empty ID, or one holding a
// backslash-dot-dot segment, is refused as InvalidArgument.
TEST(Register, WritesTheDisplayNameUnderTheIdsOwnKey) {
  testing::RegistrySandbox sandbox;
  ASSERT_THAT(Register("BrindleSoftware.RixWindows", "Rix"), Succeeded());
  auto key = platform::RegistryStore::current().openKey(
      platform::RegistryHive::CurrentUser, "SOFTWARE\\Classes\\AppUserModelId\\BrindleSoftware.RixWindows",
      platform::regaccess::kRead);
  ASSERT_TRUE(key) << key.error().message();
  auto value = key->value("DisplayName");
  ASSERT_TRUE(value) << value.error().message();
  EXPECT_EQ(*value, platform::stringValue("Rix"));

  EXPECT_THAT(Register("", "x"), FailedWith(errors::Kind::InvalidArgument));
  EXPECT_THAT(Register("a\\..\\b", "x"), FailedWith(errors::Kind::InvalidArgument));
}

// Starts a notification service on a private bus and points DBUS_SESSION_BUS_ADDRESS at it.
// Members are built in declaration order and destroyed in reverse, so the sandbox exists before
// the service, and the environment override is undone before the service goes away.
class ToastOnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test before any send if the service failed to start, and reports its error text.
    ASSERT_TRUE(service_.ok()) << service_.error();
    env_.set("DBUS_SESSION_BUS_ADDRESS", service_.busAddress());
  }
  testing::RegistrySandbox sandbox_;
  NotificationService service_;
  testing::ScopedEnv env_;
};

TEST_F(ToastOnBus, TheServiceReceivesTitleBodyButtonsAndSound) {
  const std::vector<Action> actions{{"View", "https://example.test/r"}, {"Upgrade", "rix://upgrade?version=v2"}};
  ASSERT_THAT(SendWithAudio("Test.App", "Update Available", "rix v2 & more <soon>",
                            "ms-winsoundevent:Notification.Default", actions),
              Succeeded());
  // A second send, silent, with an empty title and no buttons; the checks below rely on received()
  // listing the two in send order.
  ASSERT_THAT(SendWithAudio("Test.App", "", "quiet", "", {}), Succeeded());

  auto got = service_.received();
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 2u);
  const auto& loud = (*got)[0];
  EXPECT_EQ(loud.appName, "Test.App");
  EXPECT_EQ(loud.title, "Update Available");
  // The service reads the body as markup: the text arrives escaped.
  EXPECT_EQ(loud.body, "rix v2 &amp; more &lt;soon&gt;");
  // Buttons arrive as action keys numbered from "0" in the order given, each paired with its
  // label.
  EXPECT_THAT(loud.actions, ElementsAre(Pair("0", "View"), Pair("1", "Upgrade")));
  // A sound travels as the sound-name hint. With no sound, suppress-sound=true is the only hint.
  EXPECT_THAT(loud.hints, ElementsAre(Pair("sound-name", "ms-winsoundevent:Notification.Default")));
  const auto& quiet = (*got)[1];
  EXPECT_TRUE(quiet.actions.empty());
  EXPECT_THAT(quiet.hints, ElementsAre(Pair("suppress-sound", "true")));
}

// A fake xdg-open, first on PATH, writes its argument into a FIFO. Opening a FIFO for writing
// blocks until a reader appears, and the reader starts only after the send has returned. So the
// Upgrade URL reaching cat shows the button press is handled after the send.
TEST_F(ToastOnBus, APressedButtonOpensItsUrlAfterTheSendHasReturned) {
  testing::TempDir bin;
  const auto fifo = bin.path() / "opened";
  // mkfifo returns 0 on success. Mode 0600 limits the pipe to the owner.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto opener = bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + fifo.string() + "'\n");
  // owner_all makes the script executable, which PATH lookup needs.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  // Only the temporary directory and the system bin directories are searched, so the fake opener
  // shadows any real one.
  env_.set("PATH", bin.path().string() + ":/usr/bin:/bin");

  const std::vector<Action> actions{{"View", "https://example.test/r"}, {"Upgrade", "rix://upgrade?version=v2"}};
  ASSERT_THAT(SendWithAudio("Test.App", "T", "M", "", actions), Succeeded());
  auto got = service_.received();
  ASSERT_TRUE(got && got->size() == 1);

  testing::Subprocess reader({"/bin/cat", fifo.string()});
  // Presses the second button by its action key. Its action's URL is what the opener must receive.
  ASSERT_THAT(service_.press((*got)[0].id, "1"), Succeeded());
  // Returns false when the expected line is not seen. The captured output is printed to show what
  // did arrive.
  EXPECT_TRUE(reader.waitForOutput("rix://upgrade?version=v2\n")) << reader.output();
}

// A bus without the service must fail with the platform's NoNotificationService error, found
// through errors::as, and a message naming the cause. The loop checks this with and without a
// button, so adding actions does not change the failure.
TEST(ToastWithoutService, IsAnErrorOfItsOwn) {
  testing::RegistrySandbox sandbox;
  // withService=false starts only the bus, with no notification service on it.
  NotificationService bare(/*withService=*/false);
  ASSERT_TRUE(bare.ok()) << bare.error();
  testing::ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", bare.busAddress());
  for (bool withButton : {false, true}) {
    SCOPED_TRACE(withButton);
    std::vector<Action> actions;
    if (withButton) actions.push_back({"Read", "https://example.test/"});
    Status sent = SendWithAudio("Test.App", "T", "M", "", actions);
    ASSERT_FALSE(sent);
    EXPECT_NE(errors::as<platform::NoNotificationService>(sent.error()), nullptr) << sent.error().message();
    EXPECT_THAT(sent.error().message(), ::testing::HasSubstr("no notification service"));
  }
}

}  // namespace
}  // namespace rix::common::notify
