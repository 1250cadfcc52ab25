// The notifications module end to end: a worker's calls reach the desktop's
// notification service, and a desktop without one gives the script an
// Error value, never a throw.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/matchers.h"
#include "support/registry_sandbox.h"
#include "support/scoped_env.h"
#include "support/servers/notification_service.h"
#include "worker/worker.h"

namespace rix::sync::worker {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using rix::testing::Succeeded;

// The JSON form of `out` after the module `body` ran in a fresh worker.
std::string run(const std::string& body) {
  // A fresh worker on each call, so nothing left in the context by the first run reaches the
  // second.
  Result<Worker> worker = Worker::New();
  EXPECT_THAT(worker, Succeeded());
  if (!worker) return "no worker";
  engine::Context& ctx = worker->context();
  Result<engine::Value> done = ctx.evalModule(body, "test.js");
  if (!done) return "error: " + done.error().message();
  Result<engine::Value> out = ctx.getGlobal("out");
  if (!out) return "error: " + out.error().message();
  return ctx.toJson(out->get()).value_or("unserialisable");
}

TEST(NotificationsModule, CallsReachTheServiceAndItsAbsenceIsAnErrorValue) {
  // The registry sandbox and scoped environment are set up for the worker runs in this test.
  rix::testing::RegistrySandbox registry;
  rix::testing::ScopedEnv env;
  const std::string script = R"(
    import notifications, { register, send, sendWithAudio } from 'notifications';
    const shown = (r) => r instanceof Error ? 'Error: ' + r.message : String(r);
    globalThis.out = [
      shown(register('Test.App', 'Test App')),
      shown(send('Title', 'Body')),
      shown(notifications.sendWithAudio('Test.App', 'Loud', 'With sound', 'ms-winsoundevent:Notification.Default',
                                        [{label: 'Open', url: 'https://example.test/'}])),
    ];
  )";

  // A bus with no notification service: register still returns undefined, and only the first send
  // gets the Error; the test checks just the start of the answer.
  rix::testing::NotificationService bare(/*withService=*/false);
  ASSERT_TRUE(bare.ok()) << bare.error();
  env.set("DBUS_SESSION_BUS_ADDRESS", bare.busAddress());
  const std::string refused = run(script);
  EXPECT_THAT(refused, ::testing::StartsWith(R"(["undefined","Error: no notification service)")) << refused;

  rix::testing::NotificationService service;
  ASSERT_TRUE(service.ok()) << service.error();
  env.set("DBUS_SESSION_BUS_ADDRESS", service.busAddress());
  // All three calls return undefined once the service is there.
  EXPECT_EQ(run(script), R"(["undefined","undefined","undefined"])");
  auto got = service.received();
  ASSERT_THAT(got, Succeeded());
  // Two notifications, not three: register shows nothing on the bus.
  ASSERT_EQ(got->size(), 2u);
  // send with two arguments uses the default app ID.
  EXPECT_EQ((*got)[0].appName, "BrindleSoftware.RixWindows");
  EXPECT_EQ((*got)[0].title, "Title");
  EXPECT_EQ((*got)[0].body, "Body");
  EXPECT_EQ((*got)[1].appName, "Test.App");
  EXPECT_EQ((*got)[1].title, "Loud");
  // The action goes out keyed by its index, and the sound URI travels as the "sound-name" hint.
  EXPECT_THAT((*got)[1].actions, ElementsAre(Pair("0", "Open")));
  EXPECT_THAT((*got)[1].hints, ElementsAre(Pair("sound-name", "ms-winsoundevent:Notification.Default")));
}

}  // namespace
}  // namespace rix::sync::worker
