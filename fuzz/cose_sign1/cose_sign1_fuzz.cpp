// COSE_Sign1 decoding and the whole verification on untrusted bytes: any
// input is an error value or a payload, never a crash.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/cose/sign1.h"
#include "common/cose/verify_sign1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  if (auto message = rix::common::cose::Sign1Message::decode(input)) {
    (void)message->protectedHeader().algorithm();
  }
  static const std::vector<std::string> kAllowed = {"Brindle Software Inc."};
  auto payload = rix::common::cose::VerifySign1(input, kAllowed);
  if (payload && payload->empty()) __builtin_trap();  // an empty payload is always refused
  return 0;
}
