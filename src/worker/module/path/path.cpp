/*
 * Defines the path module as four synchronous operations sharing one wrapper, pathFunction. The
 * wrapper checks that every argument is a string, converts them to texts and hands them to a
 * function over the lexical rules in the host's style. Errors from either step come back as Error
 * values. The style is chosen from the platform on each call.
 */
#include "worker/module/path/path.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/path_style.h"
#include "worker/module/path/lexical.h"

namespace rix::sync::worker::module {
namespace {

using engine::Args;
using engine::Call;
using engine::Context;
using engine::Value;

path::Style hostStyle() { return platform::WindowsPathRules() ? path::kWindows : path::kPosix; }

// Every argument as text; at least one, each a string. The texts are the
// same for all four functions.
Result<std::vector<std::string>> prepare(Context& context, const Args& args) {
  if (args.size() == 0) return common::errors::fail("path.resolve requires at least one argument");
  std::vector<std::string> texts;
  texts.reserve(args.size());
  for (JSValueConst arg : args.all()) {
    if (!JS_IsString(arg)) return common::errors::fail("path.resolve argument must be a string");
    ASSIGN_OR_RETURN(std::string text, context.toString(arg));
    texts.push_back(std::move(text));
  }
  return texts;
}

Result<std::string> resolve(std::span<const std::string> texts) {
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) return common::errors::fail("failed to get current working directory: " + error.message());
  // Only the first argument is resolved, against the process's current directory at the time of
  // the call; later arguments are checked but not used.
  return path::absolute(texts[0], cwd.string(), hostStyle());
}

// F is fixed at compile time, so each operation gets its own host function from this one template.
template <Result<std::string> (*F)(std::span<const std::string>)>
Result<Value> pathFunction(Context& context, const Args& args) {
  Result<std::vector<std::string>> texts = prepare(context, args);
  if (!texts) return context.newError(texts.error());
  return engine::adaptReturningError(context, F(*texts));
}

// join uses every text; basename and dirname, like resolve, use only the first.
Result<std::string> join(std::span<const std::string> texts) { return path::join(texts, hostStyle()); }
Result<std::string> basename(std::span<const std::string> texts) { return path::base(texts[0], hostStyle()); }
Result<std::string> dirname(std::span<const std::string> texts) { return path::dir(texts[0], hostStyle()); }

}  // namespace

const Module& PathModule() {
  static const Module module{
      .name = "path",
      .word = "Path",
      .operations =
          {
              {"resolve", "Resolve", Call::Sync, pathFunction<resolve>},
              {"join", "Join", Call::Sync, pathFunction<join>},
              {"basename", "Basename", Call::Sync, pathFunction<basename>},
              {"dirname", "Dirname", Call::Sync, pathFunction<dirname>},
          },
  };
  return module;
}

}  // namespace rix::sync::worker::module
