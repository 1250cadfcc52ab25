/*
 * Implements cancellation scopes as a tree. Each child registers a callback on its parent that
 * cancels the child, and takes the earlier of its own deadline and its parent's. A scope keeps the
 * first reason it ended. Cancelling runs the registered callbacks, so the cancel reaches live
 * children. Deadlines are checked only when err() is asked.
 */
#include "common/cancel/scope.h"

#include <algorithm>

namespace rix::common::cancel {

using errors::Kind;

Error Scope::canceledError() { return Error("context canceled", Kind::Cancelled); }
Error Scope::deadlineExceededError() { return Error("context deadline exceeded", Kind::Timeout); }

ScopePtr Scope::background() {
  static const ScopePtr root = std::make_shared<Scope>(Private{}, std::nullopt);
  return root;
}

std::pair<ScopePtr, CancelFunc> Scope::withCancel(const ScopePtr& parent) {
  return withDeadline(parent, Deadline::max());
}

std::pair<ScopePtr, CancelFunc> Scope::withDeadline(const ScopePtr& parent, Deadline deadline) {
  const ScopePtr& p = parent ? parent : background();
  std::optional<Deadline> effective;
  if (deadline != Deadline::max()) effective = deadline;
  // The earlier deadline wins: with a parent due in 5s, a request for 10s gives the child 5s.
  if (p->deadline_ && (!effective || *p->deadline_ < *effective)) effective = p->deadline_;

  auto child = std::make_shared<Scope>(Private{}, effective);
  child->parent_ = p;
  // Both closures hold only a weak reference, so they never keep the child alive and do nothing
  // once it is destroyed.
  std::weak_ptr<Scope> weak = child;
  child->parentCallback_ = p->onCancel([weak] {
    if (auto c = weak.lock()) c->cancel(canceledError());
  });
  CancelFunc stop = [weak] {
    if (auto c = weak.lock()) c->cancel(canceledError());
  };
  return {child, stop};
}

Scope::~Scope() {
  if (auto p = parent_.lock()) p->removeCallback(parentCallback_);
}

std::optional<Error> Scope::err() const {
  {
    std::lock_guard lock(mu_);
    if (err_) return err_;
  }
  if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) return deadlineExceededError();
  return std::nullopt;
}

Scope::CallbackId Scope::onCancel(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!err_) {
      CallbackId id = nextId_++;
      callbacks_.emplace_back(id, std::move(fn));
      return id;
    }
  }
  // The scope has already ended, so fn runs at once outside the lock. The id 0, which
  // removeCallback ignores, shows that nothing was kept.
  fn();
  return 0;
}

void Scope::removeCallback(CallbackId id) {
  if (id == 0) return;
  std::lock_guard lock(mu_);
  std::erase_if(callbacks_, [id](const auto& entry) { return entry.first == id; });
}

void Scope::cancel(Error why) {
  std::vector<std::pair<CallbackId, std::function<void()>>> run;
  {
    std::lock_guard lock(mu_);
    if (err_) return;
    // A deadline that passed first stays the reason.
    if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) why = deadlineExceededError();
    err_ = std::move(why);
    run.swap(callbacks_);
  }
  // Callbacks run after the lock is released, so they may call back into this scope.
  for (auto& [id, fn] : run) fn();
}

}  // namespace rix::common::cancel
