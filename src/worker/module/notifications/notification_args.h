// What the notifications module's functions are called with: the two forms
// of each call (with or without an application ID first) and the buttons.
// A failure is the Error object the call returns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/errors/errors.h"
#include "worker/engine/engine.h"

namespace rix::sync::worker::module {

struct ToastButtonArg {
  std::string label;
  std::string url;
};

struct RegisterCall {
  std::string appID;
  std::string displayName;
};

struct SendCall {
  std::string appID;
  std::string title;
  std::string message;
  std::string sound;  // empty for send
  std::vector<ToastButtonArg> actions;
};

// register(displayName) or register(appID, displayName).
[[nodiscard]] Result<RegisterCall> registerCall(engine::Context& context, const engine::Args& args);
// send(title, message[, actions]) or send(appID, title, message[, actions]);
// with `withSound`, sendWithAudio with the sound URI after the message.
[[nodiscard]] Result<SendCall> sendCall(engine::Context& context, const engine::Args& args, bool withSound);
// The buttons at argument `index`: none when absent, undefined or null.
[[nodiscard]] Result<std::vector<ToastButtonArg>> parseNotificationActions(engine::Context& context,
                                                                          const engine::Args& args, size_t index);

}  // namespace rix::sync::worker::module
