/*
 * Tests Scope cancellation trees and the bounded Queue. Cancelling a scope ends it and its
 * descendants but not its parent, and onCancel callbacks added after the end run at once. A child
 * inherits a parent's earlier deadline, and a deadline error stays after a later cancel. A Queue
 * refuses sends when full or closed, and receive drains the items left before returning nullopt.
 */
#include "common/cancel/scope.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/cancel/queue.h"

namespace rix::common::cancel {
namespace {

using namespace std::chrono_literals;

TEST(Scope, CancellationReachesChildrenNotParents) {
  auto [parent, cancelParent] = Scope::withCancel(Scope::background());
  auto [child, cancelChild] = Scope::withCancel(parent);
  int called = 0;
  child->onCancel([&] { ++called; });
  cancelChild();
  EXPECT_FALSE(parent->done());
  ASSERT_TRUE(child->done());
  EXPECT_EQ(child->err()->message(), "context canceled");

  auto [other, cancelOther] = Scope::withCancel(parent);
  cancelParent();
  EXPECT_EQ(other->err()->message(), "context canceled");
  // The count stays 1 because the child was already cancelled, so cancelling the parent does not
  // run its callback again.
  EXPECT_EQ(called, 1);
  other->onCancel([&] { ++called; });  // runs at once once ended
  EXPECT_EQ(called, 2);
}

TEST(Scope, DeadlineIsInheritedAndReported) {
  // A deadline of -1s has already passed. The child asks for 1h but inherits the parent's earlier
  // deadline.
  auto [parent, cancel] = Scope::withTimeout(Scope::background(), -1s);
  auto [child, cancelChild] = Scope::withTimeout(parent, 1h);
  ASSERT_TRUE(child->deadline().has_value());
  EXPECT_EQ(child->deadline(), parent->deadline());
  ASSERT_TRUE(child->done());
  EXPECT_EQ(child->err()->message(), "context deadline exceeded");
  EXPECT_TRUE(errors::isKind(*child->err(), errors::Kind::Timeout));
  // Cancelling after the deadline does not replace the timeout as the reason.
  cancelChild();  // a passed deadline stays the reason
  EXPECT_EQ(child->err()->message(), "context deadline exceeded");
}

TEST(Queue, TrySendDropsWhenFullAndCloseDrains) {
  // The capacity is 2, so the third trySend is refused without blocking.
  Queue<int> q(2);
  EXPECT_TRUE(q.trySend(1));
  EXPECT_TRUE(q.trySend(2));
  EXPECT_FALSE(q.trySend(3));
  // The close happens on another thread, which is joined before the checks.
  std::thread closer([&] { q.close(); });
  closer.join();
  EXPECT_FALSE(q.trySend(4));
  EXPECT_EQ(q.receive(), 1);
  EXPECT_EQ(q.receive(), 2);
  EXPECT_EQ(q.receive(), std::nullopt);
}

}  // namespace
}  // namespace rix::common::cancel
