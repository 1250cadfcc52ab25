#include "worker/where_global.h"

#include <cstdio>

#include <fmt/format.h>

#include "common/text/text.h"
#include "where/where.h"

namespace rix::sync::worker {
namespace {

using engine::Args;
using engine::Context;
using engine::HostList;
using engine::HostMap;
using engine::Value;

// The field `key` when it holds a T.
template <typename T>
const T* field(const HostMap& fields, std::string_view key) {
  auto it = fields.find(key);
  return it == fields.end() ? nullptr : it->second.as<T>();
}

// Fields of the options object; a field of the wrong type is ignored. The
// keys "all" and "recursive" are accepted and change nothing: every match
// is returned and the search always looks one level down.
where::Options readOptions(const HostMap& fields) {
  where::Options options;
  if (const bool* follow = field<bool>(fields, "follow_symlinks")) options.followSymlinks = *follow;
  if (const HostList* except = field<HostList>(fields, "except")) {
    // A list holding anything but text is ignored as a whole.
    std::vector<std::string> patterns;
    for (const engine::HostValue& p : *except) {
      if (const std::string* text = p.as<std::string>()) patterns.push_back(*text);
    }
    if (patterns.size() == except->size()) options.except = std::move(patterns);
  }
  if (const std::int64_t* timeout = field<std::int64_t>(fields, "timeout")) {
    options.timeout = std::chrono::nanoseconds(*timeout);
  }
  return options;
}

Result<Value> errorValue(Context& ctx, std::string message) { return ctx.newError(Error(std::move(message))); }

Result<Value> where(Context& ctx, const Args& args) {
  if (args.size() == 0) return errorValue(ctx, "where requires 1 argument: <executable_name>");
  Result<std::string> text = engine::stringArg(args, 0);
  if (!text) return ctx.newError(text.error());
  const std::string name(common::text::trimSpace(*text));
  if (name.empty()) return errorValue(ctx, "where requires 1 argument: <executable_name> (cannot be empty)");

  where::Options options;
  if (args.size() > 1) {
    if (!ctx.isObject(args[1])) return errorValue(ctx, "where options argument must be an object");
    // Plain data only: an object holding itself, a BigInt or a function
    // has no form to read fields from.
    Result<engine::HostValue> fields = args.get<engine::HostValue>(1);
    if (!fields) return errorValue(ctx, "invalid where options argument: failed to parse object");
    if (const HostMap* map = fields->as<HostMap>()) options = readOptions(*map);
  }

  Result<std::vector<std::string>> found = where::Find(name, options);
  if (!found) {
    if (common::errors::isNotFound(found.error())) return ctx.newArray();
    fmt::print(stderr, "{} not found: {}\n", *text, found.error().message());
    std::fflush(stderr);
    return errorValue(ctx, fmt::format("{} not found", *text));
  }
  return ctx.toValue(engine::HostValue(*found));
}

}  // namespace

Status Where(Context& context) { return context.defineFunction("where", where); }

}  // namespace rix::sync::worker
