#include "common/http/header.h"

#include <algorithm>

namespace rix::common::http {

std::string Header::canonicalKey(std::string_view name) {
  std::string key(name);
  // Names with characters outside the token set stay as written.
  for (char c : key) {
    bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!token) return key;
  }
  bool upper = true;
  for (char& c : key) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return key;
}

void Header::add(std::string_view name, std::string_view value) {
  fields_.emplace_back(canonicalKey(name), std::string(value));
}

void Header::set(std::string_view name, std::string_view value) {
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
