// Matchers for Result<T>: EXPECT_THAT(r, Succeeded()), FailedWith(kind),
// FailedWithMessage("text") or FailedWithMessage(HasSubstr("...")).
#pragma once

#include <gmock/gmock.h>

#include "common/errors/errors.h"

namespace rix::testing {

// Works on any type with has_value() and error(), such as Result<T> and Status.
MATCHER(Succeeded, "succeeded") {
  if (arg.has_value()) return true;
  *result_listener << "failed with \"" << arg.error().message() << "\"";
  return false;
}

MATCHER_P(FailedWith, kind, "failed with the given kind") {
  if (arg.has_value()) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with \"" << arg.error().message() << "\"";
  // The message is written first so that a wrong kind still shows what the failure was.
  return common::errors::isKind(arg.error(), kind);
}

MATCHER_P(FailedWithMessage, m, "failed with a message that " + ::testing::DescribeMatcher<std::string>(m)) {
  if (arg.has_value()) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with \"" << arg.error().message() << "\"";
  // The inner matcher adds its own explanation after the message, such as where a substring was
  // not found.
  return ::testing::ExplainMatchResult(m, arg.error().message(), result_listener);
}

}  // namespace rix::testing
