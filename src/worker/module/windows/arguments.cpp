/*
 * Strict argument readers for the windows module. Each one checks the JavaScript type before
 * reading and falls back to nullopt, false or the caller's default instead of converting, so a
 * number passed where text is expected counts as absent.
 */
#include "worker/module/windows/arguments.h"

#include <fmt/format.h>

#include "common/text/text.h"

namespace rix::sync::worker::module::windows {

Result<std::optional<std::string>> nonBlankString(const engine::Args& args, size_t i) {
  // Missing, non-string and whitespace-only arguments all give nullopt; only a failing conversion
  // is an error.
  if (!args.has(i) || !JS_IsString(args[i])) return std::nullopt;
  ASSIGN_OR_RETURN(std::string text, args.context().toString(args[i]));
  const std::string_view trimmed = common::text::trimSpace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool isString(const engine::Args& args, size_t i, std::string_view text) {
  if (!args.has(i) || !JS_IsString(args[i])) return false;
  Result<std::string> value = args.context().toString(args[i]);
  // A conversion that fails counts as no match.
  return value && *value == text;
}

bool booleanOr(const engine::Args& args, size_t i, bool fallback) {
  if (!args.has(i) || !JS_IsBool(args[i])) return fallback;
  return args.context().toBool(args[i]);
}

Status refuseNul(std::string_view text, std::string_view what) {
  if (text.find('\0') == std::string_view::npos) return {};
  return common::errors::fail(fmt::format("{} contains a NUL character", what), common::errors::Kind::InvalidArgument);
}

}  // namespace rix::sync::worker::module::windows
