/*
 * Selects and orders doctor check files. orderChecks filters a listing to names ending in .dll
 * that the allowlist admits, drops duplicates that differ only in case, and puts core.dll first.
 */
#include <algorithm>
#include <string_view>

#include "commands/doctor.h"
#include "common/text/text.h"

namespace rix::sync::commands {
namespace {

constexpr std::string_view kCoreCheck = "core.dll";

// A name's extension begins at its last dot after the last separator of
// either system.
bool isCheckFile(std::string_view name) {
  // "dir.x/check" is not a check file because no dot follows its last separator; "CORE.DLL" is
  // one, since the extension compares case-insensitively.
  const size_t slash = name.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  return dot != std::string_view::npos && common::text::equalFold(base.substr(dot), ".dll");
}

}  // namespace

std::vector<std::string> orderChecks(const std::vector<std::string>& files, const std::set<std::string>& allowlist,
                                     std::vector<std::string>& skipped) {
  struct Kept {
    std::string name, lower;
  };
  std::vector<Kept> kept;
  std::set<std::string> seen;
  for (const std::string& name : files) {
    if (!isCheckFile(name)) continue;
    std::string lower = common::text::toLower(name);
    // The allowlist is matched by the lower-cased name, so its entries must be lower case to admit
    // anything.
    if (!allowlist.contains(lower)) {
      skipped.push_back(name);
      continue;
    }
    // Only the first spelling of a name is kept; with name-ordered input "Core.dll" comes before
    // "core.dll" and wins.
    if (seen.insert(lower).second) kept.push_back({name, std::move(lower)});
  }
  // core.dll sorts before every other file and the rest follow by lower-cased name, so b.dll,
  // Core.dll, a.dll become Core.dll, a.dll, b.dll.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    const bool aCore = a.lower == kCoreCheck, bCore = b.lower == kCoreCheck;
    if (aCore != bCore) return aCore;
    return a.lower < b.lower;
  });
  std::vector<std::string> ordered;
  for (Kept& k : kept) ordered.push_back(std::move(k.name));
  return ordered;
}

}  // namespace rix::sync::commands
