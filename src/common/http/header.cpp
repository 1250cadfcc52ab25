/*
 * Header fields kept as an ordered list of (canonical name, value) pairs. Every lookup
 * canonicalises the name it is given in the same way, so matching ignores ASCII case, and repeated
 * names keep their insertion order.
 */
#include "common/http/header.h"

#include <algorithm>

#include "common/errors/format.h"

namespace rix::common::http {

namespace {

// The token set is ASCII letters, digits and fifteen punctuation marks. Space, colon, control
// characters and any byte above 127 fall outside it.
bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

// The empty string is not a token, so a field with an empty name fails check.
bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

bool validHeaderValue(std::string_view value) {
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
  // stop at the NUL and hold only CR and LF.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Stops at the first bad field in list order, so later fields are never looked at.
Status Header::check() const {
  for (const auto& [name, value] : fields_) {
    if (!isToken(name)) return errors::failf("invalid header field name {}", errors::quote(name));
    if (!validHeaderValue(value)) return errors::failf("invalid header field value for {}", errors::quote(name));
  }
  return {};
}

std::string Header::canonicalKey(std::string_view name) {
  std::string key(name);
  // Names with characters outside the token set stay as written.
  if (!isToken(key)) return key;
  // Upper-cases the first letter and each letter after a hyphen, and lower-cases the rest:
  // "x-FORWARDED-for" becomes "X-Forwarded-For".
  bool upper = true;
  for (char& c : key) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return key;
}

void Header::add(std::string_view name, std::string_view value) {
  // Appends without looking for the name, so earlier fields of the same name keep their values and
  // their place.
  fields_.emplace_back(canonicalKey(name), std::string(value));
}

void Header::set(std::string_view name, std::string_view value) {
  // Because every field of the name is removed before the append, the new value moves to the end
  // of the order.
  del(name);
  add(name, value);
}

std::string Header::get(std::string_view name) const {
  std::string key = canonicalKey(name);
  for (const auto& [k, v] : fields_) {
    if (k == key) return v;
  }
  return {};
}

std::vector<std::string> Header::values(std::string_view name) const {
  std::string key = canonicalKey(name);
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_) {
    if (k == key) out.push_back(v);
  }
  return out;
}

bool Header::has(std::string_view name) const {
  std::string key = canonicalKey(name);
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == key; });
}

void Header::del(std::string_view name) {
  std::string key = canonicalKey(name);
  std::erase_if(fields_, [&](const auto& f) { return f.first == key; });
}

}  // namespace rix::common::http
