/*
 * Implements the cancellation tree. Each child takes the earlier of its own and its parent's
 * deadline and registers a callback on the parent that cancels it. cancel records the first reason
 * and then runs the callbacks outside the lock, so a cancellation reaches descendants through
 * their callbacks. Those callbacks hold children only weakly.
 */
#include "common/http/context.h"

#include <algorithm>

namespace rix::common::http {

using errors::fail;
using errors::failf;

using errors::Kind;

Error Context::canceledError() { return Error("context canceled", Kind::Cancelled); }
Error Context::deadlineExceededError() { return Error("context deadline exceeded", Kind::Timeout); }

ContextPtr Context::background() {
  // The root has no deadline and no CancelFunc, so nothing can end it.
  static const ContextPtr root = std::make_shared<Context>(Private{}, std::nullopt);
  return root;
}

std::pair<ContextPtr, CancelFunc> Context::withCancel(const ContextPtr& parent) {
  // Deadline::max stands for no deadline of the child's own.
  return withDeadline(parent, Deadline::max());
}

std::pair<ContextPtr, CancelFunc> Context::withDeadline(const ContextPtr& parent, Deadline deadline) {
  const ContextPtr& p = parent ? parent : background();
  std::optional<Deadline> effective;
  if (deadline != Deadline::max()) effective = deadline;
  // The earlier deadline wins: a parent ending in 5 s and a child asking for 10 s give 5 s.
  if (p->deadline_ && (!effective || *p->deadline_ < *effective)) effective = p->deadline_;

  auto child = std::make_shared<Context>(Private{}, effective);
  child->parent_ = p;
  std::weak_ptr<Context> weak = child;
  // If the parent already ended, onCancel runs the callback at once, and the child is cancelled
  // before it is returned.
  child->parentCallback_ = p->onCancel([weak] {
    if (auto c = weak.lock()) c->cancel(canceledError());
  });
  CancelFunc cancel = [weak] {
    if (auto c = weak.lock()) c->cancel(canceledError());
  };
  return {child, cancel};
}

Context::~Context() {
  // The child unregisters its callback so the parent holds no entry for a destroyed child.
  if (auto p = parent_.lock()) p->removeCallback(parentCallback_);
}

std::optional<Error> Context::err() const {
  {
    std::lock_guard lock(mu_);
    if (err_) return err_;
  }
  // A deadline is noticed only when asked; it sets no error and runs no callbacks.
  if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) return deadlineExceededError();
  return std::nullopt;
}

Context::CallbackId Context::onCancel(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!err_) {
      CallbackId id = nextId_++;
      callbacks_.emplace_back(id, std::move(fn));
      return id;
    }
  }
  // Runs outside the lock so `fn` may use this context; id 0 is one removeCallback ignores.
  fn();
  return 0;
}

void Context::removeCallback(CallbackId id) {
  if (id == 0) return;
  std::lock_guard lock(mu_);
  std::erase_if(callbacks_, [id](const auto& entry) { return entry.first == id; });
}

void Context::cancel(Error why) {
  std::vector<std::pair<CallbackId, std::function<void()>>> run;
  {
    std::lock_guard lock(mu_);
    if (err_) return;
    // A deadline that passed first stays the reason.
    if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) why = deadlineExceededError();
    err_ = std::move(why);
    run.swap(callbacks_);
  }
  // Callbacks run after the lock is released, so a callback can cancel children that take their
  // own locks.
  for (auto& [id, fn] : run) fn();
}

}  // namespace rix::common::http
