// Departures from the general lookup order, and the policy guard.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/errors/format.h"
#include "common/preferences/preferences.h"
#include "common/registry/registry.h"
#include "common/settings/settings.h"
#include "common/text/text.h"

namespace rix::common::settings::internal {

using errors::quote;
using text::trimSpace;

namespace {

// Builds one value path per root, in root order, which is the order registry::Get tries them. A
// cfg key with no registry name gives no paths, and blank roots are skipped: roots {A, " ", B} for
// name Proxy give A/Proxy and B/Proxy.
std::vector<std::string> pathsUnder(std::string_view cfgKey, const std::vector<std::string>& roots) {
  std::string name = key(cfgKey);
  std::vector<std::string> out;
  if (name.empty()) return out;
  for (const auto& root : roots) {
    if (trimSpace(root).empty()) continue;
    out.push_back(regkey(name, root));
  }
  return out;
}

bool isTimestamp(std::string_view k) {
  return k == "last_update_check" || k == "last_news_check" || k == "last_sync_check";
}

bool isSecurityPolicyKey(std::string_view k) {
  return k == "allowed_signers" || k == "local_install_only" || k == "allow_insecure_downloads";
}

// Matches a Policies segment in any case and with either separator: "HKLM\Software\Policies\X"
// becomes "HKLM/SOFTWARE/POLICIES/X" and matches, while a root ending in "Policies" has no
// trailing slash and does not.
bool isPolicyRoot(std::string_view root) {
  std::string r(trimSpace(root));
  for (char& c : r) {
    if (c == '\\') c = '/';
  }
  return text::toUpper(r).find("/POLICIES/") != std::string::npos;
}

// The default text form of a registry shape: "map[name:value ...]" for a
// key tree, "[a b]" for lists and bytes.
std::string defaultForm(const registry::Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          return fmt::format("{}", v);
        } else if constexpr (std::is_same_v<T, registry::KeyTree>) {
          std::vector<std::string> parts;
          // Entries come out in the map's sorted key order, and each child is rendered
          // recursively.
          for (const auto& [name, child] : v) parts.push_back(name + ":" + defaultForm(child));
          return "map[" + text::join(parts, " ") + "]";
        } else {
          return fmt::format("[{}]", fmt::join(v, " "));
        }
      },
      value);
}

}  // namespace

// User root first, so a per-user timestamp beats the machine one.
std::vector<std::string> announcementWatermarkRegKeys(std::string_view cfgKey) {
  return pathsUnder(cfgKey, {preferences::UserRoot(), preferences::MachineRoot()});
}

// Machine root first, so a machine-wide security setting beats a per-user one.
std::vector<std::string> securityPolicyLookupKeys(std::string_view cfgKey) {
  return pathsUnder(cfgKey, {preferences::MachineRoot(), preferences::UserRoot()});
}

std::vector<std::string> policyRegKeys(std::string_view cfgKey) {
  std::vector<std::string> roots;
  // Keeps the order of LookupRoots; with no policy roots the result is empty and policyValue
  // reports no policy.
  for (const auto& root : preferences::LookupRoots()) {
    if (isPolicyRoot(root)) roots.push_back(root);
  }
  return pathsUnder(cfgKey, roots);
}

std::vector<std::string> lookupRegKeys(std::string_view cfgKey) {
  if (isTimestamp(cfgKey)) return announcementWatermarkRegKeys(cfgKey);
  if (isSecurityPolicyKey(cfgKey)) return securityPolicyLookupKeys(cfgKey);
  return pathsUnder(cfgKey, preferences::LookupRoots());
}

Result<std::optional<Value>> policyValue(std::string_view cfgKey) {
  std::vector<std::string> paths = policyRegKeys(cfgKey);
  if (paths.empty()) return std::nullopt;
  // Non-null here: pathsUnder returned paths only because key() found a descriptor with a registry
  // name.
  const Descriptor* d = fieldByCfg(cfgKey);
  if (d->type == FieldType::Bool) {
    ASSIGN_OR_RETURN(auto b, registry::GetBool(paths));
    if (!b) return std::nullopt;
    return Value(*b);
  }
  ASSIGN_OR_RETURN(auto found, registry::Get(paths));
  if (!found) return std::nullopt;
  if (d->type == FieldType::Text) {
    if (auto t = normalizeRegistryStringValue(*found)) {
      // The root setting is environment-expanded, as Load and Get also do.
      if (cfgKey == "root") return Value(ExpandEnvironment(*t));
      return Value(std::move(*t));
    }
  }
  // Other shapes come back unchanged, including a text field stored as an integer or a key tree.
  return std::visit([](auto&& v) -> Value { return std::move(v); }, std::move(*found));
}

Status ensureNotPolicyManaged(std::string_view cfgKey) {
  ASSIGN_OR_RETURN(auto value, policyValue(cfgKey));
  // Any value found under a policy root blocks the change, even one that shows as empty.
  if (!value) return {};
  // Secrets are masked first; a blank secret masks to nothing, and then the shorter message is
  // used.
  std::string shown = comparableValue(MaskedValue(cfgKey, value));
  if (!shown.empty()) {
    return errors::failf("{} is managed by policy and cannot be changed (effective value: {})", quote(cfgKey),
                         shown);
  }
  return errors::failf("{} is managed by policy and cannot be changed", quote(cfgKey));
}

// Text-like forms are trimmed so values compare regardless of padding. List items are trimmed and
// blanks dropped, e.g. {" a ", "", "b"} becomes "a,b"; bytes are read as text.
std::string comparableValue(const std::optional<Value>& value) {
  if (!value) return "";
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return std::string(trimSpace(v));
        } else if constexpr (std::is_same_v<T, registry::Bytes>) {
          return std::string(trimSpace(std::string_view(reinterpret_cast<const char*>(v.data()), v.size())));
        } else if constexpr (std::is_same_v<T, Strings>) {
          std::vector<std::string> kept;
          for (const auto& s : v) {
            std::string_view t = trimSpace(s);
            if (!t.empty()) kept.emplace_back(t);
          }
          return text::join(kept, ",");
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          return fmt::format("{}", v);
        } else {
          return defaultForm(v);
        }
      },
      *value);
}

void applyAnnouncementWatermarkOverrides(Settings& s) {
  // Each timestamp is looked up user root first; errors and misses are ignored, so the value
  // merged by Load stays.
  for (std::string_view k : {"last_update_check", "last_news_check", "last_sync_check"}) {
    auto found = registry::Get(announcementWatermarkRegKeys(k));
    if (!found || !*found) continue;
    if (auto t = normalizeRegistryStringValue(**found)) {
      const Descriptor* d = fieldByCfg(k);
      // Each of these keys must have a descriptor holding a std::string member, since std::get
      // throws otherwise.
      s.*std::get<std::string Settings::*>(d->member) = std::move(*t);
    }
  }
}

}  // namespace rix::common::settings::internal
