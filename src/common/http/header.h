// HTTP header fields in order, with names in canonical form
// ("content-type" -> "Content-Type") so lookups ignore case.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors/errors.h"

namespace rix::common::http {

// A header field name must be a token; a value must not hold CR, LF or
// NUL, which would end the field early and start another one.
bool isToken(std::string_view text);
bool validHeaderValue(std::string_view value);

class Header {
 public:
  static std::string canonicalKey(std::string_view name);

  void add(std::string_view name, std::string_view value);
  // Replaces every value of `name` by `value`.
  void set(std::string_view name, std::string_view value);
  // The first value, or empty.
  std::string get(std::string_view name) const;
  std::vector<std::string> values(std::string_view name) const;
  bool has(std::string_view name) const;
  void del(std::string_view name);
  void clear() { fields_.clear(); }

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

  // Fails with "invalid header field name %q" or "invalid header field
  // value for %q" (the value is not shown: it may be a credential).
  [[nodiscard]] Status check() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace rix::common::http
