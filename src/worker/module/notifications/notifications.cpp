/*
 * Defines the notifications module as three synchronous operations. Each parses its arguments with
 * the notification_args helpers and passes the result to the notify library. A parse failure is
 * turned into an Error value and returned. The library's own result goes through
 * adaptReturningError, so scripts receive failures as values.
 */
#include "worker/module/notifications/notifications.h"

#include <vector>

#include "common/notify/notify.h"
#include "worker/module/notifications/notification_args.h"

namespace rix::sync::worker::module {
namespace {

using engine::Call;

Result<engine::Value> notificationsRegister(engine::Context& context, const engine::Args& args) {
  Result<RegisterCall> call = registerCall(context, args);
  if (!call) return context.newError(call.error());
  return engine::adaptReturningError(context, common::notify::Register(call->appID, call->displayName));
}

Result<engine::Value> send(engine::Context& context, const engine::Args& args, bool withSound) {
  Result<SendCall> call = sendCall(context, args, withSound);
  if (!call) return context.newError(call.error());
  std::vector<common::notify::Action> actions;
  // Labels and URLs are moved out of the parsed call, which is not read again after this loop.
  for (ToastButtonArg& action : call->actions) actions.push_back({std::move(action.label), std::move(action.url)});
  // Both send and sendWithAudio go through SendWithAudio; for plain send the sound field is left
  // empty by sendCall.
  return engine::adaptReturningError(
      context, common::notify::SendWithAudio(call->appID, call->title, call->message, call->sound, actions));
}

}  // namespace

const Module& NotificationsModule() {
  static const Module notifications{
      .name = "notifications",
      .word = "Notifications",
      .operations =
          {
              {"register", "Register", Call::Sync, notificationsRegister},
              {"send", "Send", Call::Sync,
               [](engine::Context& context, const engine::Args& args) { return send(context, args, false); }},
              {"sendWithAudio", "SendWithAudio", Call::Sync,
               [](engine::Context& context, const engine::Args& args) { return send(context, args, true); }},
          },
  };
  return notifications;
}

}  // namespace rix::sync::worker::module
