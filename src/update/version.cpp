/*
 * Finds the installed manager's version by running it with --version, and compares dotted version
 * strings numerically. SemverGT drops one leading 'v' from each side and splits it at '.'. It then
 * reads the first three parts with part and decides on the first part that differs.
 */
#include <charconv>
#include <limits>

#include "common/text/text.h"
#include "platform/environment.h"
#include "platform/executable.h"
#include "platform/path_style.h"
#include "platform/process_runner.h"
#include "update/releases.h"

namespace rix::sync::update {
namespace {

// The manager is asked, not waited for without end.
constexpr std::chrono::seconds kVersionTimeLimit{30};

std::string_view withoutV(std::string_view v) { return v.starts_with('v') ? v.substr(1) : v; }

// A decimal integer with an optional sign, as a whole; anything else is 0.
long long part(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  long long value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A trailing suffix, an overflow or an empty part all give 0: "3-beta" parses 3 but stops before
  // "-beta", so it counts as 0.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return 0;
  return value;
}

}  // namespace

bool SemverGT(std::string_view a, std::string_view b) {
  const std::vector<std::string> pa = common::text::split(withoutV(a), ".");
  const std::vector<std::string> pb = common::text::split(withoutV(b), ".");
  for (std::size_t i = 0; i < 3; ++i) {
    const long long x = i < pa.size() ? part(pa[i]) : 0;
    const long long y = i < pb.size() ? part(pb[i]) : 0;
    // Parts beyond the third are ignored. E.g. "v1.10.0" against "1.9.9": 1 equals 1, then 10 > 9
    // gives true.
    if (x != y || i == 2) return x > y;
  }
  return false;
}

Result<std::string> CurrentVersion() {
  std::filesystem::path manager;
  if (std::optional<std::string> set = platform::Getenv("RIX_EXE_PATH"); set && !set->empty()) {
    manager = platform::pathFromUtf8(*set);
  } else {
    ASSIGN_OR_RETURN(std::filesystem::path self, platform::executablePath());
    // Without RIX_EXE_PATH the manager is taken as rix.exe in the parent of this executable's
    // directory.
    manager = self.parent_path().parent_path() / "rix.exe";
  }
  platform::ProcessRequest request;
  request.program = manager;
  request.arguments = {"--version"};
  request.timeLimit = kVersionTimeLimit;
  request.output = platform::OutputHandling::Capture;
  // Error output joins the captured output, so whatever the manager prints there is part of the
  // returned text.
  request.error = platform::OutputHandling::IntoOutput;
  ASSIGN_OR_RETURN(platform::ProcessResult result, platform::ProcessRunner::run(request));
  TRY(platform::exitStatusOf(result));
  return std::string(common::text::trimSpace(result.output));
}

}  // namespace rix::sync::update
