/*
 * Builds the settings record from the registry and declared defaults, publishes it as a shared
 * snapshot, and reads, validates and writes single settings. Load merges GetAll over the lookup
 * roots, with the earliest root winning per name. It converts each descriptor's value, falls back
 * to DefaultValue, applies the timestamp overrides and publishes the result. Global loads only
 * when nothing is published. Get bypasses the snapshot and reads the registry afresh, while Put
 * checks policy and validity, writes under the write root, prepares the root directory when needed
 * and forces a reload.
 */
#include "common/settings/settings.h"

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <re2/re2.h>

#include "common/errors/format.h"
#include "common/fs/clean_path.h"
#include "common/fs/harden.h"
#include "common/fs/managed_paths.h"
#include "common/fs/root_warnings.h"
#include "common/preferences/preferences.h"
#include "common/registry/registry.h"
#include "common/text/text.h"
#include "common/url/url.h"
#include "common/urlguard/urlguard.h"
#include "common/verify/signers.h"
#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/path_style.h"

namespace rix::common::settings {

using errors::quote;
using text::trimSpace;

namespace {

// Each comma piece is trimmed: "a , b" gives "a" and "b".
Strings splitTrimmed(std::string_view s) {
  Strings out;
  for (auto& piece : text::split(s, ",")) out.emplace_back(trimSpace(piece));
  return out;
}

// Go's strconv.ParseBool: the forms a default may be written in.
std::optional<bool> parseDefaultBool(std::string_view s) {
  // Exact case forms only; "yes" or "tRUE" give nothing, which DefaultValue reports as an invalid
  // default.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return false;
  }
  return std::nullopt;
}

// Assigns only when the value holds exactly the field's type; a mismatched value, such as a list
// for a bool field, is dropped and the field keeps what it had.
void store(Settings& s, const Descriptor& d, Value v) {
  std::visit(
      [&](auto member) {
        using Field = std::remove_reference_t<decltype(s.*member)>;
        if (auto* x = std::get_if<Field>(&v)) s.*member = std::move(*x);
      },
      d.member);
}

Value fieldValue(const Settings& s, const Descriptor& d) {
  // A copy of the field, in whatever shape its member pointer names.
  return std::visit([&](auto member) -> Value { return s.*member; }, d.member);
}

// The text of a Put or Validate value, empty when it is not text.
std::string_view inputText(const registry::Input& value) {
  // Non-text input validates as empty text, so root refuses it while proxy accepts it.
  if (auto* t = std::get_if<std::string>(&value)) return *t;
  return {};
}

}  // namespace

// Percent references such as %LOCALAPPDATA% are replaced through GetenvWithFolders.
std::string ExpandEnvironment(std::string_view text) {
  return platform::ExpandReferences(text, platform::ReferenceForm::Percent, platform::GetenvWithFolders);
}

namespace internal {

const Descriptor* fieldByCfg(std::string_view key) {
  // Linear search over the descriptor table; the first match wins, and an unknown key gives
  // nullptr.
  for (const auto& d : Descriptors()) {
    if (d.key == key) return &d;
  }
  return nullptr;
}

std::string key(std::string_view cfgKey) {
  const Descriptor* d = fieldByCfg(cfgKey);
  // Empty for an unknown key, which pathsUnder treats as no paths.
  return d ? std::string(d->regName) : std::string();
}

std::string regkey(std::string_view regName, std::string_view root) {
  // An empty root selects the write root: regkey("Proxy", "") gives WriteRoot() + "/Proxy".
  std::string base = root.empty() ? preferences::WriteRoot() : std::string(root);
  return base + "/" + std::string(regName);
}

// Text is returned untrimmed; a list gives its first non-blank item, trimmed, or "" when all items
// are blank; bytes are read as trimmed text. Integers and key trees give nothing.
std::optional<std::string> normalizeRegistryStringValue(const registry::Value& stored) {
  if (auto* t = std::get_if<std::string>(&stored)) return *t;
  if (auto* list = std::get_if<Strings>(&stored)) {
    for (const auto& s : *list) {
      std::string_view t = trimSpace(s);
      if (!t.empty()) return std::string(t);
    }
    return std::string();
  }
  if (auto* bytes = std::get_if<registry::Bytes>(&stored)) {
    std::string_view t(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return std::string(trimSpace(t));
  }
  return std::nullopt;
}

std::optional<Value> convertRegistryValue(const Descriptor& d, const registry::Value& stored) {
  switch (d.type) {
    case FieldType::Bool:
      // As text, only "1" or "true" in any case reads as true; "t", "2" or " 1" are false, unlike
      // registry::GetBool.
      if (auto* n = std::get_if<std::uint64_t>(&stored)) return Value(*n != 0);
      if (auto* t = std::get_if<std::string>(&stored)) {
        return Value(*t == "1" || text::asciiLower(*t) == "true");
      }
      return std::nullopt;
    case FieldType::List:
      if (auto* list = std::get_if<Strings>(&stored)) return Value(*list);
      if (auto* t = std::get_if<std::string>(&stored)) {
        // Empty text is an empty list rather than one empty item.
        if (t->empty()) return Value(Strings{});
        return Value(splitTrimmed(*t));
      }
      return std::nullopt;
    case FieldType::Text:
      // An integer or key tree stored for a text field gives nothing, so Load falls back to the
      // default.
      if (auto t = normalizeRegistryStringValue(stored)) return Value(std::move(*t));
      return std::nullopt;
  }
  return std::nullopt;
}

Result<bool> parseBoolInput(const registry::Input& value) {
  // Narrower than registry::GetBool: only a bool, or text 1, 0, true or false after trimming and
  // lower-casing, is accepted; "t" or "yes" fail.
  if (auto* b = std::get_if<bool>(&value)) return *b;
  if (auto* t = std::get_if<std::string>(&value)) {
    std::string s = text::toLower(trimSpace(*t));
    if (s == "1" || s == "true") return true;
    if (s == "0" || s == "false") return false;
    return errors::fail("invalid bool input");
  }
  return errors::fail("invalid bool input type");
}

Status validateURL(std::string_view key, std::string_view text) {
  auto parsed = url::Parse(text);
  // A URL must parse and carry both a scheme and a host.
  if (!parsed || parsed->scheme.empty() || parsed->host.empty()) {
    return errors::failf("{} {} is not a valid URL (must include scheme and host)", key, quote(text));
  }
  return {};
}

Status validateMirrorURL(std::string_view key, std::string_view text) {
  TRY(validateURL(key, text));
  // Parsed again; validateURL succeeded, so parsed holds a value.
  auto parsed = url::Parse(text);
  // Reads the published snapshot, which may trigger a Load. Only http is refused here; other
  // schemes go on to the remote URL check.
  if (text::asciiLower(parsed->scheme) == "http" && !Global()->AllowInsecureDownloads) {
    return errors::failf("{} {} must use https unless allow_insecure_downloads is enabled", key, quote(text));
  }
  return urlguard::ValidateRemoteHTTPURL(key, text);
}

}  // namespace internal

using namespace internal;

void Load(bool force) {
  // Put passes force after a write so the new value is seen.
  if (IsPublished() && !force) return;

  // A failure withdraws the record: readers see the empty one, and the next
  // access tries again.
  const auto& roots = preferences::LookupRoots();
  // Without roots, or when the first root cannot be read, nothing is published.
  if (roots.empty()) return Withdraw();
  auto first = registry::GetAll(roots.front());
  if (!first) return Withdraw();
  registry::ValueMap merged = std::move(*first);
  for (size_t i = 1; i < roots.size(); ++i) {
    auto more = registry::GetAll(roots[i]);
    // Later roots that fail are skipped; only the first is required.
    if (!more) continue;
    // try_emplace keeps the first root's value for each name: Proxy in roots 0 and 2 takes root
    // 0's.
    for (auto& [name, value] : *more) merged.try_emplace(name, std::move(value));
  }

  Settings loaded;
  for (const auto& d : Descriptors()) {
    bool set = false;
    if (auto it = merged.find(d.regName); it != merged.end()) {
      // A value of the wrong shape for the field counts as unset, so the default applies.
      if (auto v = convertRegistryValue(d, it->second)) {
        if (d.key == "root") {
          if (auto* t = std::get_if<std::string>(&*v)) *v = ExpandEnvironment(*t);
        }
        store(loaded, d, std::move(*v));
        set = true;
      }
    }
    // Defaults apply only to descriptors with a cfg key; a bad default text is ignored here,
    // leaving the field's initial value.
    if (!set && !d.key.empty()) {
      if (auto def = DefaultValue(d.key); def && *def) store(loaded, d, std::move(**def));
    }
  }
  // Runs after the merge, so the timestamps follow user-first order instead of root order.
  applyAnnouncementWatermarkOverrides(loaded);
  Publish(std::make_shared<const Settings>(std::move(loaded)));
}

Snapshot Global() {
  // Load returns at once when a record is published, so this costs a registry read only the first
  // time or after a withdrawal.
  Load();
  return Current();
}

Result<std::optional<Value>> DefaultValue(std::string_view key) {
  const Descriptor* d = fieldByCfg(key);
  if (d == nullptr) return errors::failf("unknown setting {}", quote(key));
  std::string_view def = trimSpace(d->defaultText);
  // A blank default means no default, except for allowed_signers, whose default list comes from
  // DefaultSignerOrganizations.
  if (def.empty()) {
    if (d->key == "allowed_signers") return Value(verify::DefaultSignerOrganizations());
    return std::nullopt;
  }
  switch (d->type) {
    case FieldType::Bool: {
      auto b = parseDefaultBool(def);
      if (!b) {
        // The message follows strconv.ParseBool's wording and is wrapped as the cause.
        Error cause(fmt::format("strconv.ParseBool: parsing {}: invalid syntax", quote(def)));
        return errors::fail(
            errors::wrapAs(fmt::format("invalid default bool for setting {}: {}", quote(key), cause.message()), cause));
      }
      return Value(*b);
    }
    case FieldType::List:
      return Value(splitTrimmed(def));
    case FieldType::Text:
      // Only the root and local_dir defaults are environment-expanded.
      if (d->key == "root" || d->key == "local_dir") return Value(ExpandEnvironment(def));
      return Value(std::string(def));
  }
  return std::nullopt;
}

Result<std::optional<Value>> Get(std::string_view key) {
  const Descriptor* d = fieldByCfg(key);
  if (d == nullptr || d->regName.empty()) return errors::failf("unknown setting {}", quote(key));
  std::vector<std::string> paths = lookupRegKeys(key);
  // Bool settings use registry::GetBool's rules here, so text "t" or "2" reads true, while Load's
  // conversion treats both as false. A miss, not an error, falls back to the default.
  if (d->type == FieldType::Bool) {
    ASSIGN_OR_RETURN(auto b, registry::GetBool(paths));
    if (b) return Value(*b);
    return DefaultValue(key);
  }
  ASSIGN_OR_RETURN(auto found, registry::Get(paths));
  if (found) {
    if (d->type == FieldType::Text) {
      if (auto t = normalizeRegistryStringValue(*found)) {
        if (d->key == "root") return Value(ExpandEnvironment(*t));
        return Value(std::move(*t));
      }
    }
    // Lists and shapes a text field cannot take come back as stored.
    return std::visit([](auto&& v) -> Value { return std::move(v); }, std::move(*found));
  }
  return DefaultValue(key);
}

Status Validate(std::string_view key, const registry::Input& value) {
  const Descriptor* d = fieldByCfg(key);
  std::string_view text = inputText(value);
  if (d != nullptr && d->type == FieldType::Bool) {
    // Bool fields accept the same inputs that Put will store.
    if (!parseBoolInput(value)) return errors::failf("{} must be 0, 1, true, or false", key);
    return {};
  }
  // Options are compared exactly against the untrimmed text; this branch relies on mode having a
  // descriptor, since d->allowed is read.
  if (key == "mode") {
    std::string allowed(d->allowed);
    for (auto& option : text::split(allowed, ",")) {
      if (option == text) return {};
    }
    return errors::failf("mode {} is not valid; must be one of: {}", quote(text),
                         text::join(text::split(allowed, ","), ", "));
  }
  if (key == "root") {
    // Only a blank root fails; the layout and shared-writable checks warn but do not refuse.
    if (trimSpace(text).empty()) return errors::fail("root must be a non-empty path");
    const std::string root = common::fs::CleanPath(ExpandEnvironment(text));
    const std::filesystem::path rootPath = platform::pathFromUtf8(root);
    common::fs::WarnRiskyRootLayout(rootPath);
    common::fs::WarnSharedWritableRoot(rootPath);
    return {};
  }
  if (key == "proxy") {
    // A blank proxy is allowed, which clears it.
    if (!trimSpace(text).empty()) return validateURL(key, text);
    return {};
  }
  if (key == "node_mirror" || key == "npm_mirror") {
    // Blank pieces are skipped, so "a,,b" checks only a and b.
    Strings pieces = text.find(',') != std::string_view::npos ? text::split(text, ",") : Strings{std::string(text)};
    for (const auto& piece : pieces) {
      std::string_view t = trimSpace(piece);
      if (!t.empty()) TRY(validateMirrorURL(key, t));
    }
    return {};
  }
  if (key == "active_version") {
    // Compiled once; "22.0.0" and "v22.0.0-rc.1+build.5" pass, while "22.0" and " 22.0.0" fail.
    // Blank text is allowed.
    static const RE2 kSemver(R"(^v?\d+\.\d+\.\d+(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$)");
    if (!trimSpace(text).empty() && !RE2::FullMatch(text, kSemver)) {
      return errors::failf("active_version {} is not a valid semantic version (e.g. 22.0.0 or v22.0.0)", quote(text));
    }
    return {};
  }
  // Other keys, unknown ones included, pass.
  return {};
}

Status Put(std::string_view key, const registry::Input& value) {
  const Descriptor* d = fieldByCfg(key);
  if (d == nullptr || d->regName.empty()) return errors::failf("unknown setting {}", quote(key));
  // Policy is checked before validation, so a managed setting is refused even with valid input.
  TRY(ensureNotPolicyManaged(key));
  TRY(Validate(key, value));

  // Writes go only to the write root, never to the other lookup roots.
  std::vector<std::string> path = {regkey(d->regName)};
  if (auto* b = std::get_if<bool>(&value)) {
    TRY(registry::PutBool(*b, path));
  } else if (auto* t = std::get_if<std::string>(&value)) {
    switch (d->type) {
      case FieldType::Bool: {
        auto parsed = parseBoolInput(value);
        if (!parsed) return errors::failf("{} must be 0, 1, true, or false", key);
        TRY(registry::PutBool(*parsed, path));
        break;
      }
      case FieldType::List: {
        // Pieces are stored untrimmed: "a, b" stores "a" and " b".
        Strings list = t->find(',') == std::string::npos ? Strings{*t} : text::split(*t, ",");
        TRY(registry::Put(registry::Input(std::move(list)), path));
        break;
      }
      case FieldType::Text:
        TRY(registry::Put(value, path));
        break;
    }
  } else {
    // Numbers and lists are refused as input; only bool and text can be written here.
    return errors::failf("unsupported value type {} for setting {}", registry::typeName(value), quote(key));
  }

  // Runs after the registry write, so a failure here leaves the new root stored but skips the
  // reload below.
  if (key == "root") {
    std::string dir = common::fs::CleanPath(ExpandEnvironment(trimSpace(inputText(value))));
    std::error_code ec;
    const std::filesystem::path dirPath = platform::pathFromUtf8(dir);
    std::filesystem::create_directories(dirPath, ec);
    if (ec) {
      Error cause = platform::systemError(ec.message(), ec);
      return errors::fail(errors::wrapAs(
          fmt::format("root: could not create \"{}\" directory: {}", dir, cause.message()), cause));
    }
    // Both the directory and its parent are hardened; either failure is returned.
    if (Status s = common::fs::HardenManagedDirectory(dirPath); !s) {
      return errors::fail(errors::wrap(fmt::format("root: ACL hardening failed for {}", quote(dir)), s.error()));
    }
    if (Status s = common::fs::HardenManagedDirectory(platform::pathFromUtf8(common::fs::DirPath(dir))); !s) {
      return errors::fail(
          errors::wrap(fmt::format("root: ACL hardening failed for parent of {}", quote(dir)), s.error()));
    }
    // Final check after hardening: the root must not remain writable by other users.
    if (common::fs::AllowsCrossUserWrite(dirPath)) {
      return errors::failf(
          "root {} remains writable by other users after hardening; choose a private path under %LOCALAPPDATA%",
          quote(dir));
    }
  }
  // A forced reload, so Global reflects the write.
  Load(true);
  return {};
}

std::map<std::string, Value> Values(bool includeHidden) {
  const Snapshot s = Global();
  std::map<std::string, Value> out;
  for (const auto& d : Descriptors()) {
    // Keyed by registry name; settings without one are left out, and so are hidden ones unless
    // asked for.
    if (d.regName.empty() || (d.hidden && !includeHidden)) continue;
    // A secret is listed masked: listings reach workers and diagnostics.
    Value value = fieldValue(*s, d);
    // A blank secret masks to nothing, so its original blank value is kept.
    if (d.secret) value = MaskedValue(d.key, value).value_or(std::move(value));
    out.emplace(std::string(d.regName), std::move(value));
  }
  return out;
}

bool IsSecret(std::string_view key) {
  const Descriptor* d = fieldByCfg(key);
  return d != nullptr && d->secret;
}

std::optional<Value> MaskedValue(std::string_view key, const std::optional<Value>& value) {
  // Non-secret keys and empty values pass unchanged.
  if (!IsSecret(key) || !value) return value;
  static constexpr std::string_view kRedacted = "(redacted)";
  if (auto* t = std::get_if<std::string>(&*value)) {
    // Blank text or bytes mask to nothing, so no effective value is shown; anything else becomes
    // "(redacted)".
    if (trimSpace(*t).empty()) return std::nullopt;
    return Value(std::string(kRedacted));
  }
  if (auto* bytes = std::get_if<registry::Bytes>(&*value)) {
    std::string_view t(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (trimSpace(t).empty()) return std::nullopt;
    return Value(std::string(kRedacted));
  }
  // A list with any non-blank item becomes a one-item redacted list; otherwise it becomes an empty
  // list.
  if (auto* list = std::get_if<Strings>(&*value)) {
    for (const auto& s : *list) {
      if (!trimSpace(s).empty()) return Value(Strings{std::string(kRedacted)});
    }
    return Value(Strings{});
  }
  // Other shapes, such as a bool, become the redacted text.
  return Value(std::string(kRedacted));
}

}  // namespace rix::common::settings
