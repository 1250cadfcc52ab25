// Cancellation contexts: a tree of scopes that end when cancelled, when
// their deadline passes or when their parent ends, whichever comes first.
// Transfers watch a context and stop with its error.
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

namespace rix::common::http {

class Context;
using ContextPtr = std::shared_ptr<Context>;
using CancelFunc = std::function<void()>;
using Deadline = std::chrono::steady_clock::time_point;

class Context : public std::enable_shared_from_this<Context> {
 public:
  // The root: never ends.
  static ContextPtr background();
  // A child that ends when `cancel` is called or the parent ends.
  static std::pair<ContextPtr, CancelFunc> withCancel(const ContextPtr& parent);
  // A child that also ends at `deadline` (or the parent's, when earlier).
  static std::pair<ContextPtr, CancelFunc> withDeadline(const ContextPtr& parent, Deadline deadline);
  static std::pair<ContextPtr, CancelFunc> withTimeout(const ContextPtr& parent,
                                                       std::chrono::nanoseconds timeout) {
    return withDeadline(parent, std::chrono::steady_clock::now() + timeout);
  }

  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Why the context ended ("context canceled", kind Cancelled, or "context
  // deadline exceeded", kind Timeout); nullopt while it is live. A passed
  // deadline is noticed here, so waiters bound their waits by deadline().
  std::optional<Error> err() const;
  bool done() const { return err().has_value(); }
  std::optional<Deadline> deadline() const { return deadline_; }

  // Runs `fn` once when the context is cancelled (at once, on this thread,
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
  Context(Private, std::optional<Deadline> deadline) : deadline_(deadline) {}

 private:
  void cancel(Error why);

  const std::optional<Deadline> deadline_;
  std::weak_ptr<Context> parent_;
  CallbackId parentCallback_ = 0;
  mutable std::mutex mu_;
  std::optional<Error> err_;
  CallbackId nextId_ = 1;
  std::vector<std::pair<CallbackId, std::function<void()>>> callbacks_;
};

}  // namespace rix::common::http
