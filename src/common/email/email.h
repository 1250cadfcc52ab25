// The e-mail address check workers use: the address's syntax, its domain's
// mail exchanger, and whether that exchanger's SMTP service greets us.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::common::email {

inline constexpr std::uint16_t kSMTPPort = 25;
// For connecting and for the greeting, each.
inline constexpr std::chrono::seconds kDialTimeout{5};

inline constexpr std::string_view kInvalidFormat = "invalid format";
inline constexpr std::string_view kUnresolvableHost = "unresolvable host";

// Why the mail exchanger could not be reached or did not greet; found with
// as<SMTPError>() on the error ValidateHost returns, whose text is Err's.
struct SMTPError {
  Error Err;
  // The SMTP reply code when the failure was a reply ("554"): the first
  // three characters of the text, or all of a shorter text.
  std::string Code() const;
};

struct Address {
  std::string text;
  // ValidFormat, ValidMX and ValidateHost of the address in lower case, in
  // that order: "invalid format", "unresolvable host" or the SMTPError.
  [[nodiscard]] Status Validate() const;
};

// Whether some line of `address` is an RFC 5322 mailbox: a bare address or
// one in angle brackets after a display name, with comments and folding
// white space where the grammar allows them. Takes time linear in the input.
bool ValidFormat(std::string_view address);

// Whether the domain after the last "@" has a mail exchanger. A domain that
// exists without MX records has none to check, so it is not valid either.
bool ValidMX(std::string_view address);

// Connects to the first (most preferred) mail exchanger of the domain on
// the SMTP port and reads its greeting; sends no command.
[[nodiscard]] Status ValidateHost(std::string_view address);

}  // namespace rix::common::email
