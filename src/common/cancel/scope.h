// Cancellation scopes: a tree of scopes that end when cancelled, when their
// deadline passes or when their parent ends, whichever comes first. Work
// that can take long (transfers, child processes, worker time limits)
// watches a scope and stops with its error.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/errors/errors.h"

namespace rix::common::cancel {

class Scope;
using ScopePtr = std::shared_ptr<Scope>;
using CancelFunc = std::function<void()>;
using Deadline = std::chrono::steady_clock::time_point;

class Scope {
 public:
  // The root: never ends.
  static ScopePtr background();
  // A child that ends when `cancel` is called or the parent ends.
  static std::pair<ScopePtr, CancelFunc> withCancel(const ScopePtr& parent);
  // A child that also ends at `deadline` (or the parent's, when earlier).
  static std::pair<ScopePtr, CancelFunc> withDeadline(const ScopePtr& parent, Deadline deadline);
  static std::pair<ScopePtr, CancelFunc> withTimeout(const ScopePtr& parent, std::chrono::nanoseconds timeout) {
    return withDeadline(parent, std::chrono::steady_clock::now() + timeout);
  }

  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Why the scope ended ("context canceled", kind Cancelled, or "context
  // deadline exceeded", kind Timeout); nullopt while it is live. A passed
  // deadline is noticed here, so waiters bound their waits by deadline().
  std::optional<Error> err() const;
  bool done() const { return err().has_value(); }
  std::optional<Deadline> deadline() const { return deadline_; }

  // Runs `fn` once when the scope is cancelled (at once, on this thread,
  // when it already was). Deadlines do not run callbacks: waiters see them
  // through deadline(). The id removes the callback again.
  using CallbackId = std::uint64_t;
  CallbackId onCancel(std::function<void()> fn);
  void removeCallback(CallbackId id);

  static Error canceledError();
  static Error deadlineExceededError();

 private:
  struct Private {};

 public:
  Scope(Private, std::optional<Deadline> deadline) : deadline_(deadline) {}

 private:
  void cancel(Error why);

  const std::optional<Deadline> deadline_;
  std::weak_ptr<Scope> parent_;
  CallbackId parentCallback_ = 0;
  mutable std::mutex mu_;
  std::optional<Error> err_;
  CallbackId nextId_ = 1;
  std::vector<std::pair<CallbackId, std::function<void()>>> callbacks_;
};

}  // namespace rix::common::cancel
