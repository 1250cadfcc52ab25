/*
 * Builds and inspects chains of causes: wrapping keeps the cause behind a shared pointer, and the
 * predicates walk from an error through its causes and return the first match.
 */
#include "common/errors/errors.h"

namespace rix::common::errors {

Error Error::wrapping(std::string text, Error cause) {
  Error e(std::move(text));
  e.node_->cause = std::make_shared<const Error>(std::move(cause));
  return e;
}

Error wrap(std::string_view context, Error cause) {
  // The cause's whole text is folded in, so message() alone shows the full chain.
  std::string text = fmt::format("{}: {}", context, cause.message());
  return Error::wrapping(std::move(text), std::move(cause));
}

bool isKind(const Error& e, Kind kind) {
  for (const Error* p = &e; p != nullptr; p = p->cause()) {
    if (p->kind() == kind) return true;
  }
  return false;
}

int codeOf(const Error& e) {
  for (const Error* p = &e; p != nullptr; p = p->cause()) {
    if (p->code() != 0) return p->code();
  }
  return 0;
}

}  // namespace rix::common::errors
