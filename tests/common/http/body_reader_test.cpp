#include "common/http/body_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "support/matchers.h"

namespace rix::common::http {
namespace {

using rix::testing::FailedWithMessage;

// A body that hands out `content` in pieces of at most `piece` bytes, then
// fails with `failure` when one is given.
class PiecesBody final : public Body {
 public:
  PiecesBody(std::string content, std::size_t piece, std::optional<std::string> failure = std::nullopt)
      : content_(std::move(content)), piece_(piece), failure_(std::move(failure)) {}
  Result<std::size_t> read(std::span<char> out) override {
    std::size_t n = std::min({out.size(), piece_, content_.size() - offset_});
    if (n == 0 && failure_) return errors::fail(*failure_);
    std::memcpy(out.data(), content_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  void close() override {}

 private:
  std::string content_;
  std::size_t offset_ = 0;
  std::size_t piece_;
  std::optional<std::string> failure_;
};

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 11);
  return s;
}

TEST(ReadBody, WholeBodyWhateverItsLengthAndAnnouncement) {
  constexpr std::size_t kBlock = 256 * 1024;
  struct Case {
    std::size_t size;
    std::int64_t announced;
  } cases[] = {
      {0, -1},
      {1, -1},
      {kBlock, -1},              // one block exactly full
      {kBlock + 1, -1},          // one byte into the next
      {3 * kBlock, -1},          // blocks of growing size, each full
      {(9u << 20) + 7, -1},      // past the largest block size
      {1000, 1000},              // as announced
      {1000, 10},                // longer than announced
      {kBlock + 5, 1},
      {10, 1000},                // shorter than announced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, " << c.announced << " announced");
    const std::string content = pattern(c.size);
    for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4093}}) {
      if (c.size > (1u << 20) && piece < 8192) continue;  // slow and adds nothing
      PiecesBody body(content, piece);
      auto got = readBody(body, c.announced);
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_TRUE(*got == content) << "got " << got->size() << " bytes";
    }
  }
}

TEST(ReadBody, ReadFailureIsTheResult) {
  for (std::int64_t announced : {std::int64_t{-1}, std::int64_t{100}}) {
    PiecesBody body(pattern(50), 7, "connection reset");
    EXPECT_THAT(readBody(body, announced), FailedWithMessage("connection reset"));
  }
}

}  // namespace
}  // namespace rix::common::http
