/*
 * Parses the script arguments of the notifications functions into plain call records. It decides
 * which of the two call forms was used and checks that each required text is non-empty after
 * trimming. sendCall reads the texts first, then hands the argument after them to
 * parseNotificationActions, which validates each button object. Every failure is returned as an
 * error result, never thrown.
 */
#include "worker/module/notifications/notification_args.h"

#include <quickjs.h>

#include <fmt/format.h>

#include "build/build_config.h"
#include "common/text/text.h"

namespace rix::sync::worker::module {
namespace {

using common::errors::fail;

// The engine's string conversion, trimmed; a missing argument is empty.
Result<std::string> text(const engine::Args& args, size_t i) {
  if (!args.has(i)) return std::string();
  ASSIGN_OR_RETURN(std::string value, engine::stringArg(args, i));
  return std::string(common::text::trimSpace(value));
}

// The build's application ID, trimmed, stands in whenever the caller does not supply one.
std::string defaultAppID() { return std::string(common::text::trimSpace(build::kAumid)); }

// A non-empty string property of an action, taken as it is.
Result<std::string> actionField(engine::Context& context, JSValueConst action, std::string_view name, size_t index) {
  ASSIGN_OR_RETURN(engine::Value value, context.getProperty(action, name));
  if (JS_IsString(value.get())) {
    ASSIGN_OR_RETURN(std::string field, context.toString(value.get()));
    // An empty string and a value that is not a string both fall through to the same error.
    if (!field.empty()) return field;
  }
  return common::errors::failf("actions[{}].{} must be a non-empty string", index, name);
}

}  // namespace

Result<RegisterCall> registerCall(engine::Context&, const engine::Args& args) {
  RegisterCall call;
  // With two or more arguments the appID comes first; any arguments after the second are not read.
  if (args.size() >= 2) {
    ASSIGN_OR_RETURN(call.appID, text(args, 0));
    ASSIGN_OR_RETURN(call.displayName, text(args, 1));
  } else {
    call.appID = defaultAppID();
    ASSIGN_OR_RETURN(call.displayName, text(args, 0));
  }
  // Trimming runs before this check, so text made only of whitespace fails here.
  if (call.appID.empty() || call.displayName.empty()) {
    return fail("notifications.register requires displayName (and optionally appID)");
  }
  return call;
}

Result<SendCall> sendCall(engine::Context& context, const engine::Args& args, bool withSound) {
  // The texts before the actions, without the application ID.
  const size_t texts = withSound ? 3 : 2;
  const size_t n = args.size();
  // For send, texts is 2. Four or more arguments always mean an appID comes first. Exactly three
  // mean one only when the third is a string, since otherwise it is the actions value:
  // send('id','t','m') carries an appID, send('t','m',[...]) does not.
  const bool withAppID = n > texts + 1 || (n == texts + 1 && JS_IsString(args[texts]));
  const size_t first = withAppID ? 1 : 0;

  SendCall call;
  if (withAppID) {
    ASSIGN_OR_RETURN(call.appID, text(args, 0));
  } else {
    call.appID = defaultAppID();
  }
  ASSIGN_OR_RETURN(call.title, text(args, first));
  ASSIGN_OR_RETURN(call.message, text(args, first + 1));
  if (withSound) {
    ASSIGN_OR_RETURN(call.sound, text(args, first + 2));
  }
  if (call.appID.empty() || call.title.empty() || call.message.empty() || (withSound && call.sound.empty())) {
    return fail(withSound ? "notifications.sendWithAudio requires title, message, soundURI (and optionally appID)"
                          : "notifications.send requires title, message (and optionally appID)");
  }
  ASSIGN_OR_RETURN(call.actions, parseNotificationActions(context, args, first + texts));
  return call;
}

Result<std::vector<ToastButtonArg>> parseNotificationActions(engine::Context& context, const engine::Args& args,
                                                             size_t index) {
  std::vector<ToastButtonArg> actions;
  JSValueConst list = args[index];
  if (JS_IsUndefined(list) || JS_IsNull(list)) return actions;
  const int isArray = JS_IsArray(context.raw(), list);
  // A negative result means the array check itself threw, so the pending exception becomes the
  // error.
  if (isArray < 0) return fail(context.takeException());
  if (isArray == 0) return fail("actions must be an array of { label, url } objects");

  ASSIGN_OR_RETURN(engine::Value lengthValue, context.getProperty(list, "length"));
  uint32_t length = 0;
  if (JS_ToUint32(context.raw(), &length, lengthValue.get()) < 0) return fail(context.takeException());
  for (uint32_t i = 0; i < length; ++i) {
    engine::Value item(context.raw(), JS_GetPropertyUint32(context.raw(), list, i));
    if (JS_IsException(item.get())) return fail(context.takeException());
    // Functions and arrays are objects too, so they are rejected explicitly before label and url
    // are read.
    if (!context.isObject(item.get()) || context.isFunction(item.get()) || JS_IsArray(context.raw(), item.get()) != 0) {
      return common::errors::failf("actions[{}] must be an object", i);
    }
    ToastButtonArg action;
    ASSIGN_OR_RETURN(action.label, actionField(context, item.get(), "label", i));
    ASSIGN_OR_RETURN(action.url, actionField(context, item.get(), "url", i));
    actions.push_back(std::move(action));
  }
  return actions;
}

}  // namespace rix::sync::worker::module
