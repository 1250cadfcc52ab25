/*
 * Reads and writes registry data named by path strings, against the store RegistryStore::current()
 * returns at each call. A read tries each path in turn through lookup. Lookup first opens the path
 * as a key and reads its whole tree recursively; otherwise it opens the parent key and decodes the
 * named value through tryReadRegistryValue. A write encodes the input once through
 * setRegistryValue, then creates each target key and sets the value, tolerating access denied on
 * some paths. GetBool, GetAll and GetSubKeys are thin layers over lookup and openForReading.
 */
#include "common/registry/registry.h"

#include <charconv>

#include "common/errors/format.h"
#include "common/text/text.h"
#include "platform/registry_store.h"

namespace rix::common::registry {

using errors::fail;

namespace {

using errors::isAccessDenied;
using errors::isNotFound;
using errors::quote;
using platform::RegistryKey;
using platform::RegistryStore;
namespace regaccess = platform::regaccess;
namespace regtype = platform::regtype;

// Keys read as trees need both rights: query to list their values, enumerate to list their sub-key
// names.
constexpr std::uint32_t kQueryAndEnumerate = regaccess::kQueryValue | regaccess::kEnumerateSubKeys;

// The value in the shape its type reads as; not found for a type the tool
// cannot read, or data that does not fit its type.
Result<Value> tryReadRegistryValue(const platform::RegistryValue& raw) {
  // Both integer widths share the uint64_t shape, so a caller cannot tell a REG_DWORD from a
  // REG_QWORD afterwards.
  switch (raw.type) {
    case regtype::kMultiSz:
      return Value(platform::decodeMultiString(raw.data));
    case regtype::kSz:
    case regtype::kExpandSz:
      return Value(platform::decodeString(raw.data));
    case regtype::kDword:
    case regtype::kQword:
      // A failed decode falls through to the not-found error below rather than returning a partial
      // number.
      if (auto n = platform::decodeInteger(raw)) return Value(*n);
      break;
    case regtype::kBinary:
      return Value(raw.data);
    default:
      break;
  }
  // Callers decide what this means: lookup turns it into an empty result, while readRegistryValues
  // passes it on and so fails the whole key.
  return fail(platform::registryNotFoundError());
}

// All values of a key; one that cannot be read fails the whole read.
Result<ValueMap> readRegistryValues(const RegistryKey& key) {
  ASSIGN_OR_RETURN(std::vector<platform::NamedRegistryValue> raw, key.values());
  ValueMap out;
  for (const auto& v : raw) {
    ASSIGN_OR_RETURN(Value value, tryReadRegistryValue(v.value));
    out.insert_or_assign(v.name.empty() ? std::string("(Default)") : v.name, std::move(value));
  }
  return out;
}

// The key's values under "values" and its readable sub-keys by name;
// whatever the user may not read is left out.
Result<KeyTree> readRegistryTree(const RegistryStore& store, const RegistryKey& key) {
  KeyTree tree;
  Result<ValueMap> values = readRegistryValues(key);
  if (!values) {
    // Access denied on the values leaves "values" out but still walks the sub-keys, while any
    // other error aborts the tree. An empty value list also leaves the entry out, so a key with no
    // values and no readable sub-keys reads as an empty tree.
    if (!isAccessDenied(values.error())) return fail(values.error());
  } else if (!values->empty()) {
    tree.insert_or_assign("values", std::move(*values));
  }
  Result<std::vector<std::string>> names = key.subKeyNames();
  if (!names) {
    // When the names cannot be listed, the tree holds only the values, if any.
    if (isAccessDenied(names.error())) return tree;
    return fail(names.error());
  }
  for (const auto& name : *names) {
    // Child paths are rebuilt from the parent's sub-path with backslashes; at a hive root the name
    // alone is used, e.g. "Software" rather than "\Software".
    std::string path = key.path().empty() ? name : fmt::format("{}\\{}", key.path(), name);
    // Every child is opened on its own, so a denied child is skipped while its siblings are still
    // read; recursion goes as deep as the key hierarchy.
    Result<RegistryKey> child = store.openKey(key.hive(), path, kQueryAndEnumerate);
    if (!child) {
      if (isAccessDenied(child.error())) continue;
      return fail(child.error());
    }
    Result<KeyTree> sub = readRegistryTree(store, *child);
    if (!sub) {
      if (isAccessDenied(sub.error())) continue;
      return fail(sub.error());
    }
    tree.insert_or_assign(name, std::move(*sub));
  }
  return tree;
}

// One path: the key it names, else the value it names.
Result<std::optional<Value>> lookup(const RegistryStore& store, std::string_view path) {
  // The whole path is first taken as a key. Only a not-found error falls through to reading a
  // value; access denied and other errors are returned, and Get skips the denied ones.
  ASSIGN_OR_RETURN(KeyPath keyPath, parseKeyPath(path));
  Result<RegistryKey> key = store.openKey(keyPath.hive, keyPath.subPath, kQueryAndEnumerate);
  if (key) {
    ASSIGN_OR_RETURN(KeyTree tree, readRegistryTree(store, *key));
    return std::optional<Value>(std::move(tree));
  }
  if (!isNotFound(key.error())) return fail(key.error());

  // Reparsed so the last segment names a value: for "HKCU/Software/X/Proxy", when key
  // Software\X\Proxy does not exist, value Proxy is read from key Software\X.
  ASSIGN_OR_RETURN(ValuePath valuePath, parseValuePath(path));
  // The parent needs only query rights; a missing parent means the value is absent too.
  Result<RegistryKey> parent = store.openKey(valuePath.key.hive, valuePath.key.subPath, regaccess::kQueryValue);
  if (!parent) {
    if (isNotFound(parent.error())) return std::optional<Value>();
    return fail(parent.error());
  }
  Result<platform::RegistryValue> raw = parent->value(valuePath.name);
  // Any failure here, access denied included, reads as absent rather than as an error, and so does
  // a value of a type tryReadRegistryValue cannot decode.
  if (!raw) return std::optional<Value>();
  Result<Value> value = tryReadRegistryValue(*raw);
  if (!value) return std::optional<Value>();
  return std::optional<Value>(std::move(*value));
}

// The key at a key path, opened for query and enumeration; empty when it
// does not exist.
Result<std::optional<RegistryKey>> openForReading(std::string_view keyPath) {
  // Unlike lookup, only not found is softened; access denied is returned to the caller.
  ASSIGN_OR_RETURN(KeyPath path, parseKeyPath(keyPath));
  Result<RegistryKey> key = RegistryStore::current().openKey(path.hive, path.subPath, kQueryAndEnumerate);
  if (!key) {
    if (isNotFound(key.error())) return std::optional<RegistryKey>();
    return fail(key.error());
  }
  return std::optional<RegistryKey>(std::move(*key));
}

// Accepts the fixed words first, then a decimal integer with at most one leading sign: "+5" and
// "-3" are true and "-0" is false, while "++1", "+-1", "0x1" and numbers beyond int64 range fail.
Result<bool> textToBool(const std::string& stored) {
  std::string s = text::toLower(text::trimSpace(stored));
  if (s.empty() || s == "0" || s == "f" || s == "false") return false;
  if (s == "1" || s == "t" || s == "true") return true;
  std::string_view digits = s;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t n = 0;
  // The second and third checks reject a sign after the stripped '+'; from_chars itself accepts
  // one leading '-'.
  if (!digits.empty() && digits.front() != '+' && !(s.starts_with('+') && digits.front() == '-')) {
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec == std::errc() && end == digits.data() + digits.size()) return n != 0;
  }
  return fail(fmt::format("registry: cannot convert value {} to bool", quote(stored)));
}

// Shared by both signed widths in setRegistryValue.
Error negativeError() { return Error("registry: negative integers are not supported for DWORD/QWORD values"); }

// Registry strings end at a NUL and list items are separated by NULs, so an embedded NUL would not
// read back as written; this is checked before any key is touched.
Status refuseNul(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return fail(fmt::format("registry: text {} contains a NUL character", quote(text)));
  }
  return {};
}

// Picks the smallest type that holds the number: 0xFFFFFFFF is a DWORD, 0x100000000 a QWORD.
platform::RegistryValue integerValue(std::uint64_t n) {
  return n <= 0xFFFFFFFFu ? platform::dwordValue(static_cast<std::uint32_t>(n)) : platform::qwordValue(n);
}

// The registry type and bytes a value is stored as.
Result<platform::RegistryValue> setRegistryValue(const Input& input) {
  // Maps each input shape to a registry type; int8, int16, uint8, uint16, float, double and key
  // trees reach the final branch and are refused with their type name.
  return std::visit(
      [&](const auto& v) -> Result<platform::RegistryValue> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return platform::dwordValue(v ? 1 : 0);
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
          return platform::dwordValue(v);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          return integerValue(v);
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::int32_t>) {
          // Negative values are refused rather than stored as their unsigned bit pattern.
          if (v < 0) return fail(negativeError());
          return integerValue(static_cast<std::uint64_t>(v));
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return platform::binaryValue(v);
        } else if constexpr (std::is_same_v<T, Strings>) {
          // One item with a NUL refuses the whole list.
          for (const auto& item : v) TRY(refuseNul(item));
          return platform::multiStringValue(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          TRY(refuseNul(v));
          return platform::stringValue(v);
        } else {
          return fail(fmt::format("registry: unsupported value type {}", typeName(input)));
        }
      },
      input);
}

}  // namespace

// Paths are tried in the given order and the first non-empty result wins; an empty span yields an
// empty optional. Access denied skips to the next path, while any other error ends the search at
// once, even if later paths would have a value.
Result<std::optional<Value>> Get(std::span<const std::string> paths) {
  RegistryStore store = RegistryStore::current();
  for (const auto& path : paths) {
    Result<std::optional<Value>> found = lookup(store, path);
    if (!found) {
      if (isAccessDenied(found.error())) continue;
      return found;
    }
    if (*found) return found;
  }
  return std::optional<Value>();
}

// Only integers and text convert. A path naming a key yields its tree, and lists, bytes and trees
// fail with their type name, e.g. "map[string]interface {}".
Result<std::optional<bool>> GetBool(std::span<const std::string> paths) {
  ASSIGN_OR_RETURN(std::optional<Value> value, Get(paths));
  if (!value) return std::optional<bool>();
  if (const auto* n = std::get_if<std::uint64_t>(&*value)) return std::optional<bool>(*n != 0);
  if (const auto* s = std::get_if<std::string>(&*value)) {
    ASSIGN_OR_RETURN(bool b, textToBool(*s));
    return std::optional<bool>(b);
  }
  return fail(fmt::format("registry: unsupported bool conversion for type {}", typeName(*value)));
}

// A missing key is an empty map, but an access-denied key, or one holding a value
// tryReadRegistryValue cannot decode, is an error.
Result<ValueMap> GetAll(std::string_view keyPath) {
  ASSIGN_OR_RETURN(std::optional<RegistryKey> key, openForReading(keyPath));
  if (!key) return ValueMap();
  return readRegistryValues(*key);
}

// Only the names of direct children are listed; the children are not opened, so sub-keys the user
// may not read are listed too.
Result<std::vector<std::string>> GetSubKeys(std::string_view keyPath) {
  ASSIGN_OR_RETURN(std::optional<RegistryKey> key, openForReading(keyPath));
  if (!key) return std::vector<std::string>();
  return key->subKeyNames();
}

Status Put(const Input& value, std::span<const std::string> paths) {
  // Without this check, denied below would be unset when the loop ends with nothing written.
  if (paths.empty()) return fail("registry: at least one key path is required");
  // Encoded once, before anything is written, so a value that cannot be
  // stored leaves no empty keys behind.
  ASSIGN_OR_RETURN(platform::RegistryValue raw, setRegistryValue(value));
  RegistryStore store = RegistryStore::current();
  bool written = false;
  std::optional<Error> denied;
  for (const auto& path : paths) {
    // A path that does not parse ends Put at once, after any earlier paths were already written.
    ASSIGN_OR_RETURN(ValuePath target, parseValuePath(path));
    // Missing keys along the sub-path are created; set-value access is all the write needs.
    Result<RegistryKey> key = store.createKey(target.key.hive, target.key.subPath, regaccess::kSetValue);
    if (!key) {
      // Only access denied is tolerated: it is remembered and the next path is tried. Any other
      // error returns immediately, leaving earlier writes in place.
      if (!isAccessDenied(key.error())) return fail(key.error());
      denied = key.error();
      continue;
    }
    Status set = key->setValue(target.name, raw);
    if (!set) {
      if (!isAccessDenied(set.error())) return set;
      denied = set.error();
      continue;
    }
    written = true;
  }
  // One successful path is enough. Otherwise every path was denied, since any other outcome
  // returned earlier, so denied holds the last denial, whose message and cause are wrapped.
  if (written) return {};
  return fail(errors::wrapAs(fmt::format("registry: write denied for all key paths: {}", denied->message()), *denied));
}

Status PutBool(bool value, std::span<const std::string> paths) {
  return Put(static_cast<std::uint32_t>(value ? 1 : 0), paths);
}

}  // namespace rix::common::registry
