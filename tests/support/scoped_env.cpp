/*
 * Records each variable's first value before changing it and puts every recorded one back, or
 * unsets it, on destruction.
 */
#include "support/scoped_env.h"

#include <stdexcept>

#include "platform/environment.h"

namespace rix::testing {

namespace {

void check(const Status& status) {
  // A failed change throws, so a test never runs with an environment it did not ask for.
  if (!status) throw std::runtime_error(status.error().message());
}

}  // namespace

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) (void)platform::Setenv(name, *value);
    else (void)platform::Unsetenv(name);
  }
}

void ScopedEnv::remember(const std::string& name) {
  // Only the value before the first change is kept, so setting a variable twice still restores the
  // original.
  if (saved_.contains(name)) return;
  saved_[name] = platform::Getenv(name);
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  check(platform::Setenv(name, value));
  return *this;
}

ScopedEnv& ScopedEnv::unset(const std::string& name) {
  remember(name);
  check(platform::Unsetenv(name));
  return *this;
}

}  // namespace rix::testing
