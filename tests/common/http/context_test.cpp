#include "common/http/context.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/http/queue.h"

namespace rix::common::http {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancellationReachesChildrenNotParents) {
  auto [parent, cancelParent] = Context::withCancel(Context::background());
  auto [child, cancelChild] = Context::withCancel(parent);
  int called = 0;
  child->onCancel([&] { ++called; });
  cancelChild();
  EXPECT_FALSE(parent->done());
  ASSERT_TRUE(child->done());
  EXPECT_EQ(child->err()->message(), "context canceled");

  auto [other, cancelOther] = Context::withCancel(parent);
  cancelParent();
  EXPECT_EQ(other->err()->message(), "context canceled");
  EXPECT_EQ(called, 1);
  other->onCancel([&] { ++called; });  // runs at once once ended
  EXPECT_EQ(called, 2);
}

TEST(Context, DeadlineIsInheritedAndReported) {
  auto [parent, cancel] = Context::withTimeout(Context::background(), -1s);
  auto [child, cancelChild] = Context::withTimeout(parent, 1h);
  ASSERT_TRUE(child->deadline().has_value());
  EXPECT_EQ(child->deadline(), parent->deadline());
  ASSERT_TRUE(child->done());
  EXPECT_EQ(child->err()->message(), "context deadline exceeded");
  EXPECT_TRUE(errors::isKind(*child->err(), errors::Kind::Timeout));
  cancelChild();  // a passed deadline stays the reason
  EXPECT_EQ(child->err()->message(), "context deadline exceeded");
}

TEST(Queue, TrySendDropsWhenFullAndCloseDrains) {
  Queue<int> q(2);
  EXPECT_TRUE(q.trySend(1));
  EXPECT_TRUE(q.trySend(2));
  EXPECT_FALSE(q.trySend(3));
  std::thread closer([&] { q.close(); });
  closer.join();
  EXPECT_FALSE(q.trySend(4));
  EXPECT_EQ(q.receive(), 1);
  EXPECT_EQ(q.receive(), 2);
  EXPECT_EQ(q.receive(), std::nullopt);
}

}  // namespace
}  // namespace rix::common::http
