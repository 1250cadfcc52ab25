/*
 * Reads host-call arguments as strings and as loose booleans through the context's string
 * conversion.
 */
#include "worker/engine/args.h"

#include <array>

#include "common/text/text.h"
#include "worker/engine/engine.h"

namespace rix::sync::worker::engine {

Result<std::string> stringArg(const Args& args, size_t i) {
  if (!args.has(i)) return common::errors::fail("missing argument", common::errors::Kind::InvalidArgument);
  return args.context().toString(args[i]);
}

bool boolArg(const Args& args, size_t i, bool fallback) {
  if (!args.has(i)) return fallback;
  Result<std::string> text = args.context().toString(args[i]);
  // toString has already taken the engine's pending exception, so falling back leaves none behind.
  if (!text) return fallback;
  // E.g. " Yes " becomes "yes" and gives true.
  const std::string word = common::text::toLower(common::text::trimSpace(*text));
  for (std::string_view yes : {"1", "true", "yes", "on"}) {
    if (word == yes) return true;
  }
  for (std::string_view no : {"0", "false", "no", "off"}) {
    if (word == no) return false;
  }
  return fallback;
}

}  // namespace rix::sync::worker::engine
