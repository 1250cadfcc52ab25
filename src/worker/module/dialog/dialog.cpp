/*
 * Backs the script-facing "dialog" module with two host functions that turn JavaScript arguments
 * into a platform::FileDialog or a list choice and pass them to a platform::Dialogs. select works
 * out the starting folder, reads option flags and filter patterns from an options object, and
 * picks one of four dialog calls. list checks its message and items and then asks Dialogs::Choose.
 * Argument problems come back as Error values made by context.newError, while failures inside the
 * engine helpers are passed up through ASSIGN_OR_RETURN. dialogModule binds both functions to one
 * Dialogs reference, which must outlive the returned Module.
 */
#include "worker/module/dialog/dialog.h"

#include <filesystem>
#include <fmt/format.h>

#include "platform/environment.h"
#include "platform/path_style.h"

namespace rix::sync::worker::module {
namespace {

using engine::Args;
using engine::Call;
using engine::Context;
using engine::Value;
using platform::Dialogs;

// The Error object built by context.newError is returned as the result's value, so the script
// receives it instead of the call failing.
Result<Value> errorValue(Context& context, std::string text) { return context.newError(Error(std::move(text))); }

// Objects other than arrays and functions.
bool isOptionsObject(Context& context, JSValueConst value) {
  // Arrays and functions are JavaScript objects too, so both are ruled out explicitly: { save:
  // true } passes, but [] and () => {} do not.
  return context.isObject(value) && !JS_IsArray(context.raw(), value) && !context.isFunction(value);
}

// Reads one option through context.toBool; a failed lookup or conversion is passed up.
Result<bool> flag(Context& context, JSValueConst options, std::string_view name) {
  ASSIGN_OR_RETURN(Value value, context.getProperty(options, name));
  return context.toBool(value.get());
}

// The string elements of an array, in order; the others are skipped.
Result<std::vector<std::string>> stringElements(Context& context, JSValueConst array) {
  ASSIGN_OR_RETURN(std::optional<uint32_t> length, engine::internal::arrayLength(context, array));
  std::vector<std::string> out;
  // An unknown length (an empty optional) yields an empty list.
  for (uint32_t i = 0; i < length.value_or(0); ++i) {
    ASSIGN_OR_RETURN(Value item, engine::internal::element(context, array, i));
    // Non-string entries are dropped, so ["*.txt", 5] gives one pattern.
    if (!JS_IsString(item.get())) continue;
    ASSIGN_OR_RETURN(std::string text, context.toString(item.get()));
    out.push_back(std::move(text));
  }
  return out;
}

// Each array-valued own property of `filter` is a filter of that name.
Result<std::vector<platform::FileFilter>> filters(Context& context, JSValueConst filter) {
  std::vector<platform::FileFilter> out;
  // Anything but a plain object, including undefined, means no filters rather than an error.
  if (!isOptionsObject(context, filter)) return out;
  ASSIGN_OR_RETURN(auto entries, engine::internal::properties(context, filter));
  if (!entries) return out;
  for (auto& [name, patterns] : *entries) {
    // Values that are not arrays are skipped, so { Text: ["*.txt"], x: 1 } produces only the
    // filter "Text".
    if (!JS_IsArray(context.raw(), patterns.get())) continue;
    ASSIGN_OR_RETURN(std::vector<std::string> texts, stringElements(context, patterns.get()));
    out.push_back({name, std::move(texts)});
  }
  return out;
}

Result<Value> select(Dialogs& dialogs, Context& context, const Args& args) {
  platform::FileDialog dialog;
  // The starting folder is USERPROFILE when it is set and non-empty, else the working directory; a
  // string first argument replaces either one below.
  if (std::optional<std::string> home = platform::GetenvWithFolders("USERPROFILE"); home && !home->empty()) {
    dialog.initialPath = platform::pathFromUtf8(*home);
  } else if (!JS_IsString(args[0])) {
    std::error_code ec;
    dialog.initialPath = std::filesystem::current_path(ec);
    // The working directory is only looked up when no string path will replace it, so only then
    // can its failure end the call.
    if (ec) return errorValue(context, fmt::format("failed to get current working directory: {}", ec.message()));
  }
  if (JS_IsString(args[0])) {
    ASSIGN_OR_RETURN(std::string start, context.toString(args[0]));
    dialog.initialPath = platform::pathFromUtf8(start);
  }

  bool directory = false, save = false, multiple = false;
  // The options object may come first, as select({save: true}), or follow a start path, as
  // select("C:/x", {save: true}).
  const JSValueConst options = isOptionsObject(context, args[0]) ? args[0] : args[1];
  if (isOptionsObject(context, options)) {
    ASSIGN_OR_RETURN(directory, flag(context, options, "directory"));
    ASSIGN_OR_RETURN(save, flag(context, options, "save"));
    ASSIGN_OR_RETURN(multiple, flag(context, options, "multiple"));
    ASSIGN_OR_RETURN(Value filter, context.getProperty(options, "filter"));
    Result<std::vector<platform::FileFilter>> read = filters(context, filter.get());
    if (!read) return errorValue(context, fmt::format("failed to parse filter patterns: {}", read.error().message()));
    dialog.filters = std::move(*read);
  }

  // Only one dialog opens. save outranks multiple, which outranks directory, so {directory: true,
  // multiple: true} opens the multi-file box.
  if (save) return engine::adapt(context, dialogs.SaveFile(dialog));
  if (multiple) return engine::adapt(context, dialogs.OpenFiles(dialog));
  if (directory) return engine::adapt(context, dialogs.OpenFolder(dialog));
  return engine::adapt(context, dialogs.OpenFile(dialog));
}

Result<Value> list(Dialogs& dialogs, Context& context, const Args& args) {
  // The message and items are required; the options object in the third place is optional.
  if (args.size() < 2) return errorValue(context, "dialog.list requires at least 2 arguments: message and items");
  if (!JS_IsString(args[0])) return errorValue(context, "dialog.list message must be a string");
  ASSIGN_OR_RETURN(std::string message, context.toString(args[0]));
  if (!JS_IsArray(context.raw(), args[1])) return errorValue(context, "dialog.list items must be an array");
  Result<std::vector<std::string>> items = stringElements(context, args[1]);
  if (!items) return errorValue(context, fmt::format("failed to parse items array: {}", items.error().message()));

  std::string title;
  if (isOptionsObject(context, args[2])) {
    ASSIGN_OR_RETURN(Value value, context.getProperty(args[2], "title"));
    if (JS_IsString(value.get())) {
      ASSIGN_OR_RETURN(title, context.toString(value.get()));
    }
  }
  Result<std::string> chosen = dialogs.Choose(title, message, *items);
  // Only a cancel becomes null; every other failure and any successful choice go through
  // engine::adapt.
  if (!chosen && platform::IsDialogCanceled(chosen.error())) return context.null();
  return engine::adapt(context, std::move(chosen));
}

}  // namespace

Module dialogModule(Dialogs& dialogs) {
  // Each host function captures the Dialogs reference rather than a copy, so every call reaches
  // the same dialogs object.
  auto bind = [&dialogs](Result<Value> (*fn)(Dialogs&, Context&, const Args&)) -> engine::HostFunction {
    return [&dialogs, fn](Context& context, const Args& args) { return fn(dialogs, context, args); };
  };
  return Module{
      .name = "dialog",
      .word = "Dialog",
      .operations =
          {
              {"select", "Select", Call::Sync, bind(select)},
              {"list", "List", Call::Sync, bind(list)},
          },
  };
}

const Module& DialogModule() {
  // Built on the first call and shared by every later caller.
  static const Module module = dialogModule(platform::SystemDialogs());
  return module;
}

}  // namespace rix::sync::worker::module
