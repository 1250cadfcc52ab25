// The tool's configuration: one record, described field by field by a table
// of descriptors, loaded from the registry under the preference roots with
// policy first, read by configuration key and written to the user's key.
//
// Loading publishes the record as an immutable snapshot (snapshot.h): it is
// loaded once at start-up, and Put publishes a new one; readers keep the
// snapshot they took, whatever is published after.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/errors/errors.h"
#include "common/registry/value.h"
#include "common/settings/record.h"
#include "common/settings/snapshot.h"

namespace rix::common::settings {

enum class FieldType { Text, List, Bool };

// One field of Settings.
struct Descriptor {
  std::string_view field;     // "Root"
  std::string_view key;       // configuration key, "root"
  std::string_view regName;   // registry value name, "InstallRoot"
  FieldType type;
  std::string_view defaultText;  // empty: no default
  std::string_view allowed;      // comma-separated; only `mode` is checked
  bool hidden;
  bool secret;
  std::string_view help;
  std::variant<std::string Settings::*, Strings Settings::*, bool Settings::*> member;
};

// Every field, in field order.
const std::vector<Descriptor>& Descriptors();

// A setting's value as Get and DefaultValue give it: a field's own type, or
// the raw registry shape where the stored value had another.
using Value = std::variant<std::string, Strings, bool, std::uint64_t, registry::Bytes, registry::KeyTree>;

// Loads and publishes the record when none is published, or always with
// `force`. A failure to read the first lookup root publishes nothing (the
// next access tries again).
void Load(bool force = false);
// The published record, loading it first when needed.
Snapshot Global();
// The setting's current value: the registry under its read paths, else its
// default; nullopt when neither has one.
[[nodiscard]] Result<std::optional<Value>> Get(std::string_view key);
// Writes a setting to the user's preference key, after the policy guard and
// Validate, then reloads the record.
[[nodiscard]] Status Put(std::string_view key, const registry::Input& value);
[[nodiscard]] Result<std::optional<Value>> DefaultValue(std::string_view key);
// Registry value name to current value; hidden fields only when asked.
// Secrets are listed masked.
std::map<std::string, Value> Values(bool includeHidden = false);
[[nodiscard]] Status Validate(std::string_view key, const registry::Input& value);
bool IsSecret(std::string_view key);
// The value, or "(redacted)" in its shape for a secret setting.
std::optional<Value> MaskedValue(std::string_view key, const std::optional<Value>& value);

// The expansion settings apply to path values: %NAME% references replaced
// by the environment's values (LOCALAPPDATA always defined); unknown names
// stay as written.
std::string ExpandEnvironment(std::string_view text);

namespace internal {
const Descriptor* fieldByCfg(std::string_view key);
std::string key(std::string_view cfgKey);
std::string regkey(std::string_view regName, std::string_view root = {});
std::vector<std::string> lookupRegKeys(std::string_view key);
std::vector<std::string> announcementWatermarkRegKeys(std::string_view key);
std::vector<std::string> securityPolicyLookupKeys(std::string_view key);
std::vector<std::string> policyRegKeys(std::string_view key);
std::optional<Value> convertRegistryValue(const Descriptor& d, const registry::Value& stored);
std::optional<std::string> normalizeRegistryStringValue(const registry::Value& stored);
[[nodiscard]] Result<bool> parseBoolInput(const registry::Input& value);
[[nodiscard]] Status validateURL(std::string_view key, std::string_view text);
[[nodiscard]] Status validateMirrorURL(std::string_view key, std::string_view text);
[[nodiscard]] Result<std::optional<Value>> policyValue(std::string_view key);
[[nodiscard]] Status ensureNotPolicyManaged(std::string_view key);
void applyAnnouncementWatermarkOverrides(Settings& s);
std::string comparableValue(const std::optional<Value>& value);
}  // namespace internal

}  // namespace rix::common::settings
