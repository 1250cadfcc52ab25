// The parts of key storage that do not depend on where keys are kept.
#include "platform/key_storage.h"

#include <fmt/format.h>

namespace rix::platform {

using common::errors::Kind;

Error keyStatusError(std::string_view call, std::uint32_t status) {
  const Kind kind = status == keystatus::kBadKeyset ? Kind::NotFound : Kind::Other;
  return Error(fmt::format("{} failed with status 0x{:x}", call, status), kind, static_cast<int>(status));
}

Error keyCallError(std::string_view call, Error cause) {
  std::string text = fmt::format("{} failed: {}", call, cause.message());
  return common::errors::wrapAs(std::move(text), std::move(cause));
}

}  // namespace rix::platform
