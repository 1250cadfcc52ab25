#include "worker/where_global.h"

#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/text/text.h"
#include "where/where.h"

namespace rix::sync::worker {
namespace {

using engine::Args;
using engine::Context;
using engine::Value;

// Fields of the options object; a field of the wrong type is ignored. The
// keys "all" and "recursive" are accepted and change nothing: every match
// is returned and the search always looks one level down.
where::Options readOptions(const nlohmann::json& json) {
  where::Options options;
  if (!json.is_object()) return options;
  if (auto it = json.find("follow_symlinks"); it != json.end() && it->is_boolean()) {
    options.followSymlinks = it->get<bool>();
  }
  if (auto it = json.find("except"); it != json.end() && it->is_array()) {
    std::vector<std::string> patterns;
    bool allText = true;
    for (const nlohmann::json& p : *it) {
      if (!p.is_string()) {
        allText = false;
        break;
      }
      patterns.push_back(p.get<std::string>());
    }
    if (allText) options.except = std::move(patterns);
  }
  if (auto it = json.find("timeout"); it != json.end() && it->is_number_integer()) {
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return options;
    options.timeout = std::chrono::nanoseconds(it->get<std::int64_t>());
  }
  return options;
}

Result<Value> errorValue(Context& ctx, std::string message) { return ctx.newError(Error(std::move(message))); }

Result<Value> where(Context& ctx, const Args& args) {
  if (args.size() == 0) return errorValue(ctx, "where requires 1 argument: <executable_name>");
  Result<std::string> text = ctx.toString(args[0]);
  if (!text) return ctx.newError(text.error());
  const std::string name(common::text::trimSpace(*text));
  if (name.empty()) return errorValue(ctx, "where requires 1 argument: <executable_name> (cannot be empty)");

  where::Options options;
  if (args.size() > 1) {
    if (!ctx.isObject(args[1])) return errorValue(ctx, "where options argument must be an object");
    Result<std::string> json = ctx.toJson(args[1]);
    nlohmann::json parsed;
    if (json) parsed = nlohmann::json::parse(*json, nullptr, false);
    if (!json || parsed.is_discarded()) return errorValue(ctx, "invalid where options argument: failed to parse object");
    options = readOptions(parsed);
  }

  Result<std::vector<std::string>> found = where::Find(name, options);
  if (!found) {
    if (found.error().message().find("not found") != std::string::npos) return ctx.newArray();
    fmt::print(stderr, "{} not found: {}\n", *text, found.error().message());
    std::fflush(stderr);
    return errorValue(ctx, fmt::format("{} not found", *text));
  }
  return ctx.toValue(engine::HostValue(*found));
}

}  // namespace

Status Where(Context& context) { return context.defineFunction("where", where); }

}  // namespace rix::sync::worker
