/*
 * Turns sync-run's --config JSON text into the worker's configuration map and splits --env words.
 * parseConfig parses the text with nlohmann::json and turns a parse exception into an error. It
 * then requires an object at the top, and toHost copies that object recursively into HostValue,
 * HostList and HostMap. Depth counts from 0 at the top object, and the converted top-level map
 * becomes the Config.
 */
#include "options.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "common/errors/format.h"

namespace rix::sync::syncrun {
namespace {

using common::errors::fail;
using worker::engine::HostList;
using worker::engine::HostMap;
using worker::engine::HostValue;

// Each container passes depth + 1 to its items. Any value at depth 257, meaning the contents of
// the 256th container nested inside the top object, fails.
Result<HostValue> toHost(const nlohmann::json& j, int depth) {
  if (depth > kMaxConfigDepth) return common::errors::failf("--config nests deeper than {} levels", kMaxConfigDepth);
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return HostValue();
    case nlohmann::json::value_t::boolean:
      return HostValue(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return HostValue(j.get<std::int64_t>());
    // nlohmann::json stores non-negative integer literals as unsigned, so they take this branch;
    // only negative ones reach the int64 case above.
    case nlohmann::json::value_t::number_unsigned:
      return HostValue(j.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return HostValue(j.get<double>());
    case nlohmann::json::value_t::string:
      return HostValue(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      HostList list;
      list.reserve(j.size());
      for (const nlohmann::json& item : j) {
        ASSIGN_OR_RETURN(HostValue v, toHost(item, depth + 1));
        list.push_back(std::move(v));
      }
      return HostValue(std::move(list));
    }
    case nlohmann::json::value_t::object: {
      HostMap map;
      for (const auto& [key, item] : j.items()) {
        ASSIGN_OR_RETURN(HostValue v, toHost(item, depth + 1));
        map.insert_or_assign(key, std::move(v));
      }
      return HostValue(std::move(map));
    }
    // Reached for JSON kinds that have no host value, such as binary.
    default:
      return fail("--config holds a value JSON does not have");
  }
}

}  // namespace

Result<worker::Config> parseConfig(std::string_view json) {
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(json);
  } catch (const nlohmann::json::exception& e) {
    return common::errors::failf("invalid --config JSON: {}", e.what());
  }
  if (!parsed.is_object()) return fail("--config must be a JSON object");
  ASSIGN_OR_RETURN(HostValue config, toHost(parsed, 0));
  // parseConfig rejects any top-level value that is not an object, so toHost has returned a
  // HostMap here.
  return *config.as<HostMap>();
}

// Splits at the first '=': "A=B=C" gives "A" and "B=C", and "A=" gives an empty value. "=x" and
// text without '=' are rejected.
Result<std::pair<std::string, std::string>> parseEnvAssignment(std::string_view text) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    return common::errors::failf("invalid --env {}: expected NAME=VALUE", common::errors::quote(text));
  }
  return std::pair{std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

}  // namespace rix::sync::syncrun
