/*
 * Defines dialog and notification globals as host functions. Each one checks its arguments, calls
 * one Dialogs method or the notifier, and turns the outcome into a script value. Prompts binds
 * them all to one Dialogs object, either the caller's or the system's. Argument mistakes come back
 * as new Error values.
 */
#include "worker/global/prompts.h"

#include <string>

#include "build/build_config.h"
#include "common/notify/notify.h"
#include "common/text/text.h"

namespace rix::sync::worker::global {
namespace {

using engine::Args;
using engine::Context;
using engine::Value;
using platform::Dialogs;
using platform::MessageIcon;

// Title alert uses when none is given or the given one is empty.
constexpr std::string_view kDefaultTitle = "Rix";

Result<Value> errorValue(Context& context, std::string_view text) { return context.newError(Error(std::string(text))); }

// The argument as text when it is a string.
std::optional<std::string> stringValue(Context& context, JSValueConst value) {
  // Only real strings count: a number or object gives nullopt rather than being converted, and so
  // does a failed conversion.
  if (!JS_IsString(value)) return std::nullopt;
  Result<std::string> text = context.toString(value);
  return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
}

MessageIcon iconOf(std::string_view kind) {
  // Case and surrounding spaces are ignored, so " Warn " picks Warning; any unknown word falls
  // back to Information.
  const std::string word = common::text::toLower(common::text::trimSpace(kind));
  if (word == "error") return MessageIcon::Error;
  if (word == "warn" || word == "warning") return MessageIcon::Warning;
  return MessageIcon::Information;
}

Result<Value> alert(Dialogs& dialogs, Context& context, const Args& args) {
  if (args.size() == 0) return errorValue(context, "alert requires a message");
  // Unlike the other checks here, a bad message returns the argument helper's own error, wrapped
  // as an Error value.
  Result<std::string> message = engine::stringArg(args, 0);
  if (!message) return context.newError(message.error());
  std::optional<std::string> title = stringValue(context, args[1]);
  if (!title || title->empty()) title = std::string(kDefaultTitle);
  std::optional<std::string> kind = stringValue(context, args[2]);
  // The box's own failure changes nothing for the script.
  (void)dialogs.Message(iconOf(kind && !kind->empty() ? *kind : "info"), *title, *message);
  return context.null();
}

Result<Value> confirm(Dialogs& dialogs, Context& context, const Args& args) {
  if (args.size() == 0) return errorValue(context, "confirm requires a message");
  std::optional<std::string> message = stringValue(context, args[0]);
  if (!message) return errorValue(context, "confirm message must be a string");
  Status answer = dialogs.Question(*message);
  if (answer) return context.newBool(true);
  // Only a cancel becomes false; any other failure of the box is returned as a failure, not as an
  // answer.
  if (platform::IsDialogCanceled(answer.error())) return context.newBool(false);
  return std::unexpected(answer.error());
}

Result<Value> prompt(Dialogs& dialogs, Context& context, const Args& args) {
  if (args.size() == 0) return errorValue(context, "prompt requires a message");
  std::optional<std::string> message = stringValue(context, args[0]);
  if (!message) return errorValue(context, "prompt message must be a string");
  std::string preset;
  // The preset stays empty unless a second argument is present, and that argument must then be a
  // string.
  if (args.has(1)) {
    std::optional<std::string> given = stringValue(context, args[1]);
    if (!given) return errorValue(context, "prompt default value must be a string");
    preset = std::move(*given);
  }
  // adapt turns the entered text, or the box's failure, into the script's result.
  return engine::adapt(context, dialogs.Entry(*message, preset));
}

Result<Value> secret(Dialogs& dialogs, Context& context, const Args& args) {
  if (args.size() == 0) return errorValue(context, "secret requires a message");
  std::optional<std::string> title = stringValue(context, args[0]);
  if (!title) return errorValue(context, "secret message must be a string");
  return engine::adapt(context, dialogs.Password(*title));
}

Result<Value> notify(Dialogs&, Context& context, const Args& args) {
  if (args.size() == 0) return errorValue(context, "notify requires a message");
  // Unlike the others, notify converts any value to text; without a second argument the title is
  // empty.
  ASSIGN_OR_RETURN(std::string message, context.toString(args[0]));
  std::string title;
  if (args.size() >= 2) {
    ASSIGN_OR_RETURN(title, context.toString(args[1]));
  }
  // Shown for the tool's own application ID, without a sound; a desktop
  // that shows nothing changes nothing for the script.
  (void)common::notify::SendWithAudio(build::kAumid, title, message, "", {});
  return context.null();
}

}  // namespace

Status Prompts(engine::Context& context, platform::Dialogs* dialogs) {
  // Both lambdas capture `boxes` by reference, so every installed function uses this one object,
  // which must outlive them.
  Dialogs& boxes = dialogs != nullptr ? *dialogs : platform::SystemDialogs();
  auto bind = [&boxes](Result<Value> (*fn)(Dialogs&, Context&, const Args&)) -> engine::HostFunction {
    return [&boxes, fn](Context& ctx, const Args& args) { return fn(boxes, ctx, args); };
  };
  // TRY stops at the first failing definition, leaving the globals defined before it in place.
  TRY(context.defineFunction("alert", bind(alert)));
  TRY(context.defineFunction("confirm", bind(confirm)));
  TRY(context.defineFunction("prompt", bind(prompt)));
  TRY(context.defineFunction("secret", bind(secret)));
  return context.defineFunction("notify", bind(notify));
}

}  // namespace rix::sync::worker::global
