// authenticode-check FILE [online|cached|disabled]
// Prints the trust verdict of this system's Authenticode verifier for FILE:
// "trusted" (status 0) or the refusal with its trust error number (status 1).
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/errors/errors.h"
#include "common/verify/revocation.h"
#include "platform/arguments.h"
#include "platform/authenticode.h"
#include "platform/path_style.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = rix::platform::programArguments(argc, argv);
  if (args.size() < 2 || args.size() > 3) {
    std::fputs("usage: authenticode-check FILE [online|cached|disabled]\n", stderr);
    return 2;
  }
  const std::string mode = args.size() == 3 ? args[2] : "disabled";
  const auto params = rix::common::verify::wintrustRevocationParams(mode);
  auto verdict = rix::platform::verifyFileTrust(rix::platform::pathFromUtf8(args[1]), params);
  if (verdict) {
    std::puts("trusted");
    return 0;
  }
  fmt::print("0x{:08X} {}\n", static_cast<std::uint32_t>(rix::common::errors::codeOf(verdict.error())),
             verdict.error().message());
  return 1;
}
