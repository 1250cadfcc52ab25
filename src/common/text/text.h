// Small text helpers with the semantics the tool's rules are written in:
// white space and case are Unicode-aware, as in the manager's other tools.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rix::common::text {

// Removes leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);
// Unicode simple lower-casing; invalid UTF-8 bytes are kept as they are.
std::string toLower(std::string_view s);
// Unicode upper-casing; invalid UTF-8 bytes are kept as they are.
std::string toUpper(std::string_view s);
// Unicode full case folding, for case-insensitive equality.
std::string caseFold(std::string_view s);
bool equalFold(std::string_view a, std::string_view b);
// ASCII-only lower-casing, for protocol tokens.
std::string asciiLower(std::string_view s);
// Splits at every occurrence of `sep` (empty parts kept).
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// A text's bytes as they are, for calls that take bytes.
inline std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace rix::common::text
