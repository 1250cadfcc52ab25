/*
 * Reads three kinds of JSON manifest: remote names mapped to SHA-256 digests, check libraries
 * allowed to run, and trees whose members name files. parse turns the library's exceptions into
 * errors, and the digest and allowlist readers also demand an object at the top. Names are
 * compared in one normalised form (trimmed, '/' separators, lower-case), so stored keys match what
 * LookupManifestHash searches for.
 */
#include "syncsafe/manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "common/text/text.h"
#include "platform/read_file.h"

namespace rix::sync::syncsafe {

using common::errors::fail;
using common::errors::failf;
using common::text::trimSpace;
using Json = nlohmann::ordered_json;

namespace {

// Allowed when no manifest exists, or when its `files` names nothing.
constexpr std::string_view kCoreCheck = "core.dll";

std::string slashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The text after the last separator of either system, trailing ones aside.
std::string_view baseName(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  // For "a/b\c.dll/" the trailing '/' is dropped first, giving "c.dll"; a name without separators
  // comes back whole.
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Result<Json> parse(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = e.what();
    // The message is trimmed only when it opens with '[' and holds "] "; other messages are kept
    // as written.
    if (size_t close = what.find("] "); what.starts_with('[') && close != std::string_view::npos) {
      what.remove_prefix(close + 2);
    }
    return fail(std::string(what));
  }
}

Result<Json> parseObject(std::string_view text) {
  ASSIGN_OR_RETURN(Json value, parse(text));
  if (!value.is_object()) return failf("manifest is a JSON {}, not an object", value.type_name());
  return value;
}

// The file's text, or nullopt when it does not exist.
Result<std::optional<std::string>> readIfPresent(const std::filesystem::path& path) {
  auto text = platform::ReadFile(path);
  if (!text) {
    if (common::errors::isNotFound(text.error())) return std::optional<std::string>();
    return std::unexpected(text.error());
  }
  return std::optional<std::string>(std::move(*text));
}

}  // namespace

std::string normalizeRemoteName(std::string_view name) {
  std::string s = slashes(trimSpace(name));
  // Erasing up to npos clears a name made only of slashes; " //Sync\a.dll" becomes "sync/a.dll".
  s.erase(0, s.find_first_not_of('/'));
  return common::text::toLower(s);
}

Result<DigestMap> LoadManifestHashes(const std::filesystem::path& path) {
  ASSIGN_OR_RETURN(std::optional<std::string> text, readIfPresent(path));
  if (!text) return DigestMap{};
  return ParseManifestHashes(*text);
}

Result<DigestMap> ParseManifestHashes(std::string_view json) {
  ASSIGN_OR_RETURN(Json manifest, parseObject(json));
  DigestMap digests;
  auto hashes = manifest.find("hashes");
  if (hashes == manifest.end() || !hashes->is_object()) return digests;
  for (const auto& [name, value] : hashes->items()) {
    if (!value.is_string()) continue;
    // Non-string values are skipped and blank names or digests are dropped; when two names
    // normalise alike, the later one wins.
    std::string digest = common::text::toLower(trimSpace(value.get_ref<const std::string&>()));
    std::string key = normalizeRemoteName(name);
    if (!key.empty() && !digest.empty()) digests[key] = digest;
  }
  return digests;
}

std::string stripAssetArchPrefix(std::string_view name) {
  std::string s = slashes(trimSpace(name));
  s.erase(0, s.find_first_not_of('/'));
  if (s.empty()) return {};
  // The match ignores case, and any slashes after the prefix go too: "SYNC//amd64/x.dll" ends as
  // "x.dll". At most one architecture prefix is removed.
  if (s.size() >= 5 && common::text::asciiLower(s.substr(0, 5)) == "sync/") {
    s.erase(0, s.find_first_not_of('/', 5));
  }
  for (std::string_view arch : {"amd64/", "arm64/"}) {
    if (s.size() >= arch.size() && common::text::asciiLower(s.substr(0, arch.size())) == arch) {
      s.erase(0, arch.size());
      break;
    }
  }
  return s;
}

std::string LookupManifestHash(const DigestMap& digests, std::string_view remote, std::string_view local) {
  if (digests.empty()) return {};
  const std::string first = normalizeRemoteName(remote);
  const std::string localPath = common::text::toLower(slashes(trimSpace(local)));
  // The order of preference: the normalised remote name, then that name stripped of prefixes, then
  // the whole local path lower-cased with '/' separators, then the local base name.
  const std::string candidates[] = {first, stripAssetArchPrefix(first), localPath,
                                    common::text::toLower(baseName(trimSpace(local)))};
  for (size_t i = 0; i < std::size(candidates); ++i) {
    const std::string& c = candidates[i];
    // Blank and repeated candidates are skipped, so a remote "x.dll", which stripping leaves
    // unchanged, is looked up once.
    if (c.empty() || std::find(candidates, candidates + i, c) != candidates + i) continue;
    if (auto it = digests.find(c); it != digests.end()) return it->second;
  }
  return {};
}

Result<std::set<std::string>> LoadCheckDLLAllowlist(const std::filesystem::path& checksDir) {
  ASSIGN_OR_RETURN(std::optional<std::string> text, readIfPresent(checksDir / "manifest.json"));
  if (!text) return std::set<std::string>{std::string(kCoreCheck)};
  return ParseCheckDLLAllowlist(*text);
}

Result<std::set<std::string>> ParseCheckDLLAllowlist(std::string_view json) {
  ASSIGN_OR_RETURN(Json manifest, parseObject(json));
  std::set<std::string> allowed;
  auto files = manifest.find("files");
  if (files == manifest.end() || !files->is_object()) return allowed;
  for (const auto& [label, value] : files->items()) {
    if (!value.is_string()) continue;
    // Only each value's base name counts, lower-cased, so "Checks\Net.DLL" allows "net.dll";
    // labels are ignored.
    std::string name = common::text::toLower(baseName(trimSpace(value.get_ref<const std::string&>())));
    if (!name.empty()) allowed.insert(std::move(name));
  }
  // An empty or all-blank `files` object still allows the core check, unlike a `files` that is
  // missing or not an object.
  if (allowed.empty()) allowed.insert(std::string(kCoreCheck));
  return allowed;
}

Result<std::vector<std::string>> ManifestFileList(std::string_view json) {
  // Any JSON value is accepted at the top, not only an object.
  ASSIGN_OR_RETURN(Json manifest, parse(json));
  std::vector<std::string> entries;
  std::set<std::string> seen;
  auto add = [&](const Json& value) {
    if (!value.is_string()) return;
    const std::string& text = value.get_ref<const std::string&>();
    std::string key = common::text::toLower(slashes(trimSpace(text)));
    // The first spelling is kept as written; later entries that are equal after trimming, '/'
    // conversion and lower-casing are dropped.
    if (!key.empty() && seen.insert(std::move(key)).second) entries.push_back(text);
  };
  // Iterative, so that deeply nested input cannot exhaust the stack.
  std::vector<const Json*> pending = {&manifest};
  while (!pending.empty()) {
    const Json* value = pending.back();
    pending.pop_back();
    // This node's children are pushed above `mark`; only that range is reversed, which leaves
    // earlier pending siblings beneath them.
    const size_t mark = pending.size();
    if (value->is_object()) {
      for (const auto& [name, member] : value->items()) {
        // Matched members are still descended into, so a "files" object's values may be met a
        // second time; `seen` keeps each of them once.
        if (common::text::equalFold(name, "file") || common::text::equalFold(name, "path")) {
          add(member);
        } else if (common::text::equalFold(name, "files") && member.is_object()) {
          for (const auto& [label, entry] : member.items()) add(entry);
        }
        pending.push_back(&member);
      }
    } else if (value->is_array()) {
      for (const Json& element : *value) pending.push_back(&element);
    }
    // Visit children in document order.
    std::reverse(pending.begin() + static_cast<long>(mark), pending.end());
  }
  return entries;
}

}  // namespace rix::sync::syncsafe
