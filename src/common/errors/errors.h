// Errors as values: every fallible operation returns Result<T>.
//
// An Error has a kind, a text and an optional cause. Context is added only by
// wrapping, so the callers' predicates (isNotFound, isAccessDenied, as<T>)
// see through any depth of wrapping, the way Go's %w verb keeps a cause.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace rix::common::errors {

enum class Kind {
  Other,
  NotFound,      // a file, key or value that does not exist (Windows error 2)
  AccessDenied,  // refused by permissions (Windows error 5)
  InvalidArgument,
  Timeout,
  Cancelled,
};

class Error {
 public:
  Error() : Error(std::string("unknown error")) {}
  explicit Error(std::string text, Kind kind = Kind::Other, int code = 0)
      : node_(std::make_shared<Node>(Node{std::move(text), kind, code, {}, {}})) {}

  // An error whose text is `text` and which wraps `cause`; the caller
  // composes the text (usually "context: " + cause.message()).
  static Error wrapping(std::string text, Error cause);

  // Attaches a typed detail that as<T>() finds, e.g. an HTTP status.
  template <typename T>
  static Error withDetail(std::string text, T detail, Kind kind = Kind::Other, int code = 0) {
    Error e(std::move(text), kind, code);
    e.node_->detail = std::move(detail);
    return e;
  }

  // The whole text, causes included.
  const std::string& message() const { return node_->text; }
  // This level's own kind and code; predicates below walk the chain.
  Kind kind() const { return node_->kind; }
  int code() const { return node_->code; }
  // The wrapped cause, or nullptr.
  const Error* cause() const { return node_->cause.get(); }
  const std::any& detail() const { return node_->detail; }

 private:
  struct Node {
    std::string text;
    Kind kind;
    int code;
    std::shared_ptr<const Error> cause;
    std::any detail;
  };
  std::shared_ptr<Node> node_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string text, Kind kind = Kind::Other, int code = 0) {
  return std::unexpected<Error>(Error(std::move(text), kind, code));
}
template <typename... Args>
std::unexpected<Error> failf(fmt::format_string<Args...> f, Args&&... args) {
  return fail(fmt::format(f, std::forward<Args>(args)...));
}

// "context: cause", keeping the cause inspectable.
Error wrap(std::string_view context, Error cause);
// Go's fmt.Errorf with one %w: `text` is already formatted with the cause's
// message in place; only the chain is kept.
inline Error wrapAs(std::string text, Error cause) { return Error::wrapping(std::move(text), std::move(cause)); }

// Walk the cause chain.
bool isKind(const Error& e, Kind kind);
inline bool isNotFound(const Error& e) { return isKind(e, Kind::NotFound); }
inline bool isAccessDenied(const Error& e) { return isKind(e, Kind::AccessDenied); }
// The first non-zero code along the chain (a Windows error or trust number).
int codeOf(const Error& e);

// The first detail of type T along the chain, or nullptr.
template <typename T>
const T* as(const Error& e) {
  for (const Error* p = &e; p != nullptr; p = p->cause()) {
    if (const T* d = std::any_cast<T>(&p->detail())) return d;
  }
  return nullptr;
}

}  // namespace rix::common::errors

namespace rix {
using common::errors::Error;
using common::errors::Result;
using common::errors::Status;
}  // namespace rix

template <>
struct fmt::formatter<rix::common::errors::Error> : fmt::formatter<std::string_view> {
  auto format(const rix::common::errors::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};

// Propagation. GCC's statement expressions keep these usable as expressions.
//   TRY(expr)                         returns the error of a failed expr;
//                                     evaluates to the value otherwise
//   TRY_CTX(expr, "context")          the same, wrapping the error as "context: cause"
//   ASSIGN_OR_RETURN(decl, expr)      declares and assigns the value
//   ASSIGN_OR_RETURN(decl, expr, ctx) the same, with context
#define SYNC_CONCAT_INNER(a, b) a##b
#define SYNC_CONCAT(a, b) SYNC_CONCAT_INNER(a, b)

#define TRY(expr)                                                        \
  ({                                                                     \
    auto&& _sync_try_r = (expr);                                         \
    if (!_sync_try_r) return ::std::unexpected(std::move(_sync_try_r).error()); \
    ::rix::common::errors::internal::unwrap(std::move(_sync_try_r));     \
  })

#define TRY_CTX(expr, ctx)                                                           \
  ({                                                                                 \
    auto&& _sync_try_r = (expr);                                                     \
    if (!_sync_try_r)                                                                \
      return ::std::unexpected(::rix::common::errors::wrap((ctx), std::move(_sync_try_r).error())); \
    ::rix::common::errors::internal::unwrap(std::move(_sync_try_r));                 \
  })

#define ASSIGN_OR_RETURN(decl, expr, ...) \
  SYNC_AOR_IMPL(SYNC_CONCAT(_sync_aor_, __LINE__), decl, expr __VA_OPT__(, ) __VA_ARGS__)
#define SYNC_AOR_IMPL(tmp, decl, expr, ...)                                           \
  auto&& tmp = (expr);                                                                \
  if (!tmp)                                                                           \
    return ::std::unexpected(                                                         \
        ::rix::common::errors::internal::context(std::move(tmp).error() __VA_OPT__(, ) __VA_ARGS__)); \
  decl = std::move(tmp).value()

namespace rix::common::errors::internal {
template <typename T>
T unwrap(std::expected<T, Error>&& r) { return std::move(r).value(); }
inline void unwrap(std::expected<void, Error>&&) {}
inline Error context(Error e) { return e; }
inline Error context(Error e, std::string_view ctx) { return wrap(ctx, std::move(e)); }
}  // namespace rix::common::errors::internal
