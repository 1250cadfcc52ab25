// authenticode-check FILE [online|cached|disabled]
// Prints the trust verdict of this system's Authenticode verifier for FILE:
// "trusted" (status 0) or the refusal with its trust error number (status 1).
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "common/errors/errors.h"
#include "common/verify/revocation.h"
#include "platform/authenticode.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: authenticode-check FILE [online|cached|disabled]\n", stderr);
    return 2;
  }
  const std::string mode = argc == 3 ? argv[2] : "disabled";
  const auto params = rix::common::verify::wintrustRevocationParams(mode);
  auto verdict = rix::platform::verifyFileTrust(argv[1], params);
  if (verdict) {
    std::puts("trusted");
    return 0;
  }
  fmt::print("0x{:08X} {}\n", static_cast<std::uint32_t>(rix::common::errors::codeOf(verdict.error())),
             verdict.error().message());
  return 1;
}
