/*
 * Builds the ordered remote names an asset may be served under: the name under the architecture
 * directory, each also under "sync/", then the bare name. The architecture comes through a
 * replaceable function, so another build's layout can be produced.
 */
#include "commands/arch_assets.h"

#include <algorithm>

#include "common/text/text.h"

namespace rix::sync::commands {
namespace {

using common::text::trimSpace;

std::string_view trimLeadingSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}

std::string_view trimSlashes(std::string_view s) {
  s = trimLeadingSlashes(s);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string buildArchDir() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#elif defined(__arm__) || defined(_M_ARM)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

std::function<std::string()> runtimeAssetArchDir = buildArchDir;

std::vector<std::string> archAssetCandidates(std::string_view remote) {
  std::string name(trimSpace(remote));
  std::replace(name.begin(), name.end(), '\\', '/');
  name = std::string(trimLeadingSlashes(name));
  if (name.empty()) return {};

  // Example: with "amd64" and remote "news.dll" the candidates are "amd64/news.dll",
  // "sync/amd64/news.dll", "news.dll" and "sync/news.dll"; a remote already starting with "amd64/"
  // gets only the last two.
  const std::string prefix = common::text::toLower(trimSlashes(trimSpace(runtimeAssetArchDir())));
  const std::string lower = common::text::toLower(name);
  const bool archQualified = !prefix.empty() && (lower.starts_with(prefix + "/") || lower == prefix);
  // A name already under "sync/" is not nested under a second "sync/".
  const bool syncQualified = lower.size() >= 5 && lower.starts_with("sync/");

  std::vector<std::string> out;
  auto add = [&out](std::string_view candidate) {
    // Candidates are compared without regard to case, so "AMD64/x" and "amd64/x" lead to only one
    // request.
    const std::string_view c = trimLeadingSlashes(trimSpace(candidate));
    if (c.empty()) return;
    for (const std::string& have : out) {
      if (common::text::equalFold(have, c)) return;
    }
    out.emplace_back(c);
  };
  if (!prefix.empty() && !archQualified) {
    add(prefix + "/" + name);
    if (!syncQualified) add("sync/" + prefix + "/" + name);
  }
  add(name);
  if (!syncQualified) add("sync/" + name);
  return out;
}

}  // namespace rix::sync::commands
