/*
 * Checks an address in three stages: its syntax, then a DNS MX lookup for the part after the last
 * "@", then a TCP connection to the most preferred exchanger that waits for the SMTP greeting.
 * ValidMX and ValidateHost both go through firstExchanger, so Validate looks up the MX records
 * twice. Failures carry the fixed texts from email.h, or an SMTPError detail that holds the dial
 * error.
 */
#include "common/email/email.h"

#include <vector>

#include <fmt/format.h>

#include "common/email/smtp.h"
#include "common/text/text.h"
#include "platform/dns_resolver.h"

namespace rix::common::email {
namespace {

using errors::fail;

std::string_view domainOf(std::string_view address) {
  const size_t at = address.rfind('@');
  return at == std::string_view::npos ? std::string_view() : address.substr(at + 1);
}

// The most preferred mail exchanger, or nothing to check.
Result<std::string> firstExchanger(std::string_view address) {
  const std::string_view domain = domainOf(address);
  if (domain.empty()) return fail(std::string(kUnresolvableHost));
  Result<std::vector<platform::MXRecord>> records = platform::lookupMX(domain);
  // A failed lookup and an empty record list give the same error; front() is taken as the most
  // preferred record, so lookupMX's order decides which host is dialled.
  if (!records || records->empty()) return fail(std::string(kUnresolvableHost));
  return records->front().host;
}

}  // namespace

std::string SMTPError::Code() const { return Err.message().substr(0, 3); }

bool ValidMX(std::string_view address) { return firstExchanger(address).has_value(); }

Status ValidateHost(std::string_view address) {
  ASSIGN_OR_RETURN(std::string host, firstExchanger(address));
  // An IPv6 host contains ':' and is bracketed so that dial's split at the last colon still finds
  // the port: "::1" becomes "[::1]:25".
  const std::string target = host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, kSMTPPort)
                                                                 : fmt::format("{}:{}", host, kSMTPPort);
  Result<SMTPClient> client = dial(target, kDialTimeout);
  if (!client) {
    Error cause = std::move(client).error();
    std::string text = cause.message();
    // Only the Timeout kind is carried to the new top-level error; the dial error itself is
    // reachable through the SMTPError detail, not as a cause, so isKind does not see its kind.
    const errors::Kind kind = errors::isKind(cause, errors::Kind::Timeout) ? errors::Kind::Timeout : errors::Kind::Other;
    return fail(Error::withDetail(std::move(text), SMTPError{std::move(cause)}, kind));
  }
  // Only the greeting was needed, so the stream is shut down at once without sending QUIT.
  client->close();
  return {};
}

Status Address::Validate() const {
  const std::string lower = text::toLower(text);
  if (!ValidFormat(lower)) return fail(std::string(kInvalidFormat));
  if (!ValidMX(lower)) return fail(std::string(kUnresolvableHost));
  return ValidateHost(lower);
}

}  // namespace rix::common::email
