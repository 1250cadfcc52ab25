/*
 * Builds the tool's four registry roots once, in a function-local static that is also touched
 * during static initialisation. Every accessor returns a reference into that one object, so the
 * strings stay valid for the rest of the program. The lookup order and the write root are both
 * derived from the same four strings.
 */
#include "common/preferences/preferences.h"

#include "build/build_config.h"
#include "common/text/text.h"

namespace rix::common::preferences {
namespace {

constexpr std::string_view kSubkey = "Preferences";

struct Roots {
  std::string user;
  std::string machine;
  std::string userPolicy;
  std::string machinePolicy;
  std::string write;
  std::vector<std::string> lookup;
};

Roots reload() {
  const std::string_view org = build::kOrganisation;
  const std::string_view app = build::kAppName;
  Roots r;
  // joinRoot drops empty parts, so an empty organisation gives HKCU/Software/Preferences/<app>
  // with no doubled slash.
  r.user = internal::joinRoot({"HKCU/Software", org, kSubkey, app});
  r.machine = internal::joinRoot({"HKLM/SOFTWARE", org, kSubkey, app});
  r.userPolicy = internal::joinRoot({"HKCU/Software/Policies", org, app});
  r.machinePolicy = internal::joinRoot({"HKLM/SOFTWARE/Policies", org, app});
  r.write = r.user;
  // The write root comes last in the lookup order, so values under either policy root or the
  // machine root override what the user writes.
  r.lookup = {r.machinePolicy, r.userPolicy, r.machine, r.write};
  return r;
}

// Built on first use; the static below makes that first use happen while
// the program loads, so the roots exist before any code of the tool runs.
const Roots& roots() {
  // The function-local static is built on the first call even when another static initialiser
  // calls this before kLoaded is set up.
  static const Roots kRoots = reload();
  return kRoots;
}

// This namespace-scope reference is initialised dynamically, which forces roots() to run during
// static initialisation.
[[maybe_unused]] const Roots& kLoaded = roots();

}  // namespace

const std::string& UserRoot() { return roots().user; }
const std::string& MachineRoot() { return roots().machine; }
const std::string& UserPolicyRoot() { return roots().userPolicy; }
const std::string& MachinePolicyRoot() { return roots().machinePolicy; }
const std::string& WriteRoot() { return roots().write; }
const std::vector<std::string>& LookupRoots() { return roots().lookup; }

std::string internal::joinRoot(std::initializer_list<std::string_view> parts) {
  std::vector<std::string> kept;
  for (std::string_view part : parts) {
    // Each part is trimmed before the emptiness test, so a part of only spaces is dropped too.
    std::string_view trimmed = text::trimSpace(part);
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  return text::join(kept, "/");
}

}  // namespace rix::common::preferences
