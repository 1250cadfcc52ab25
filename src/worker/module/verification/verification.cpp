/*
 * Answers a script's email check with a two-element array rather than an exception: wrong
 * arguments, a blank address and a failed validation all become [false, reason], and an address
 * that passes common::email::Address::Validate becomes [true, null]. The module table exposes this
 * as its one synchronous operation.
 */
#include "worker/module/verification/verification.h"

#include <quickjs.h>

#include <optional>
#include <string>

#include "common/email/email.h"
#include "common/text/text.h"

namespace rix::sync::worker::module {
namespace {

using engine::Call;

// [valid, reason]: reason is null when valid.
Result<engine::Value> verdict(engine::Context& context, const std::optional<std::string>& reason) {
  ASSIGN_OR_RETURN(engine::Value array, context.newArray());
  // The first slot is true exactly when no reason was given, so callers pass std::nullopt for
  // success.
  TRY(context.setIndex(array.get(), 0, context.newBool(!reason)));
  engine::Value second = context.null();
  if (reason) {
    ASSIGN_OR_RETURN(second, context.newString(*reason));
  }
  TRY(context.setIndex(array.get(), 1, std::move(second)));
  return array;
}

}  // namespace

Result<engine::Value> verificationEmail(engine::Context& context, const engine::Args& args) {
  // Wrong arity or a non-string argument is reported as a verdict rather than an error.
  if (args.size() != 1 || !JS_IsString(args[0])) {
    return verdict(context, "verification.email requires 1 string argument: email(address)");
  }
  ASSIGN_OR_RETURN(std::string text, args.get<std::string>(0));
  const std::string address(common::text::trimSpace(text));
  if (address.empty()) return verdict(context, "verification.email requires a non-empty address");
  Status valid = common::email::Address{address}.Validate();
  // On failure the validator's own error message becomes the reason string.
  return verdict(context, valid ? std::nullopt : std::optional<std::string>(valid.error().message()));
}

const Module& VerificationModule() {
  static const Module verification{
      .name = "verification",
      .word = "Verification",
      .operations = {{"email", "Email", Call::Sync, verificationEmail}},
  };
  return verification;
}

}  // namespace rix::sync::worker::module
