/*
 * Checks that HeadParser, fed one line at a time, reports the status and fields of the head that
 * ends the exchange. Interim 1xx blocks stay visible until the next block replaces them, but they
 * never make the head complete. Lines after the final block's blank line are ignored. Each case
 * also checks that no stored field has an empty name.
 */
#include "common/http/head_parser.h"

#include <gtest/gtest.h>

#include <vector>

namespace rix::common::http::internal {
namespace {

TEST(HeadParser, TheFinalResponsesBlockEndsTheHead) {
  struct Case {
    const char* name;
    // When true, a 407 block counts as a passing round, so the next block's status and fields
    // replace it (the "p" ETag is gone). When false, the 407 is the final answer.
    bool answersProxyAuth;
    std::vector<const char*> lines;
    bool complete;
    int status;
    const char* etag;
  } cases[] = {
      {"plain", false, {"HTTP/1.1 200 OK\r\n", "ETag: \"a\"\r\n", "\r\n"}, true, 200, "\"a\""},
      {"no blank line yet", false, {"HTTP/1.1 200 OK\r\n", "ETag: \"a\"\r\n"}, false, 200, "\"a\""},
      {"interim first", false,
       {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 204 No Content\r\n", "ETag: b\r\n", "\r\n"}, true, 204, "b"},
      {"interim only", false, {"HTTP/1.1 103 Early Hints\r\n", "ETag: early\r\n", "\r\n"}, false, 103, "early"},
      {"proxy round answered", true,
       {"HTTP/1.1 407 Proxy Authentication Required\r\n", "ETag: p\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
       true, 200, ""},
      {"proxy refusal is the answer", false, {"HTTP/1.1 407 Proxy Authentication Required\r\n", "\r\n"}, true, 407,
       ""},
      {"trailers ignored", false, {"HTTP/2 200\r\n", "ETag: c\r\n", "\r\n", "ETag: trailer\r\n", "\r\n"}, true, 200,
       "c"},
      {"nameless field dropped", false, {"HTTP/1.1 200 OK\r\n", " : x\r\n", ":y\r\n", "\r\n"}, true, 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadParser head(c.answersProxyAuth);
    for (const char* line : c.lines) head.feed(line);
    EXPECT_EQ(head.complete(), c.complete);
    EXPECT_EQ(head.statusCode(), c.status);
    EXPECT_EQ(head.header().get("ETag"), c.etag);
    for (const auto& [name, value] : head.header().fields()) EXPECT_FALSE(name.empty());
  }
}

}  // namespace
}  // namespace rix::common::http::internal
