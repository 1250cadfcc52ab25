/*
 * Tests the error type and result helpers. Wrapping builds a chain whose message joins the parts
 * with ": ", while the kind, code and typed detail stay findable from the outermost error. The
 * propagation macros return failures early, with or without context.
 */
#include "common/errors/errors.h"

#include <gtest/gtest.h>

#include "support/matchers.h"

namespace rix::common::errors {
namespace {

using ::rix::testing::FailedWith;
using ::rix::testing::FailedWithMessage;
using ::rix::testing::Succeeded;

// A typed detail attached with Error::withDetail.
struct HttpStatus {
  int status;
};

Result<int> parsePositive(int v) {
  if (v <= 0) return fail("not positive", Kind::InvalidArgument);
  return v;
}

Result<int> doubled(int v) {
  int x = TRY(parsePositive(v));
  return 2 * x;
}

// Unlike TRY, this puts "reading value: " in front and keeps the kind.
Result<int> doubledWithContext(int v) {
  ASSIGN_OR_RETURN(int x, parsePositive(v), "reading value");
  return 2 * x;
}

// The value is discarded here; only the prefixed failure is returned.
Status checkOnly(int v) {
  TRY_CTX(parsePositive(v), "check");
  return {};
}

TEST(Errors, WrappingKeepsTextAndChain) {
  Error leaf("file not found", Kind::NotFound, 2);
  Error outer = wrap("open config", wrap("read", leaf));
  EXPECT_EQ(outer.message(), "open config: read: file not found");
  EXPECT_TRUE(isNotFound(outer));
  EXPECT_FALSE(isAccessDenied(outer));
  // The leaf's code 2 and NotFound kind are still visible two wraps out.
  EXPECT_EQ(codeOf(outer), 2);
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "read: file not found");
}

TEST(Errors, TypedDetailIsFoundThroughWrapping) {
  Error status = Error::withDetail("HTTP 404", HttpStatus{404});
  Error outer = wrapAs("download failed (HTTP 404)", status);
  // as<> searches down through two wraps to reach the detail; an error without one gives nullptr.
  const HttpStatus* found = as<HttpStatus>(wrap("sync", outer));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->status, 404);
  EXPECT_EQ(as<HttpStatus>(Error("plain")), nullptr);
}

TEST(Errors, PropagationMacros) {
  EXPECT_EQ(doubled(4).value(), 8);
  EXPECT_THAT(doubled(-1), FailedWithMessage("not positive"));
  EXPECT_THAT(doubledWithContext(-1), FailedWithMessage("reading value: not positive"));
  EXPECT_THAT(doubledWithContext(-1), FailedWith(Kind::InvalidArgument));
  EXPECT_THAT(checkOnly(3), Succeeded());
  EXPECT_THAT(checkOnly(0), FailedWithMessage("check: not positive"));
}

}  // namespace
}  // namespace rix::common::errors
