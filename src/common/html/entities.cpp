#include "common/html/entities.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace rix::common::html {
namespace {

// Characters held in place rather than pointed to: a table of pointers is
// relocated, page by page, at every start of every program that links it.
class Entity {
 public:
  consteval Entity(std::string_view name, std::string_view text)
      : nameSize_(fit(name, name_)), textSize_(fit(text, text_)) {}
  constexpr std::string_view name() const { return {name_, nameSize_}; }
  constexpr std::string_view text() const { return {text_, textSize_}; }

 private:
  template <std::size_t N>
  static consteval std::uint8_t fit(std::string_view from, char (&to)[N]) {
    if (from.size() > N) throw "entity longer than its field";  // a compile error
    for (std::size_t i = 0; i < from.size(); ++i) to[i] = from[i];
    return static_cast<std::uint8_t>(from.size());
  }

  char name_[32] = {};
  char text_[8] = {};
  std::uint8_t nameSize_;
  std::uint8_t textSize_;
};

constexpr Entity kEntities[] = {
#include "common/html/entities_table.inc"
};
constexpr std::size_t kLongestName = 32;  // without the ';'

// windows-1252 for 0x80-0x9F, as numeric references in that range are read;
// 0 where the reference keeps its own number.
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

const Entity* find(std::string_view name) {
  auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                             [](const Entity& e, std::string_view n) { return e.name() < n; });
  return it != std::end(kEntities) && it->name() == name ? it : nullptr;
}

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t numericCodePoint(std::uint32_t n) {
  if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return 0xFFFD;
  if (n >= 0x80 && n <= 0x9F && kWindows1252[n - 0x80] != 0) return kWindows1252[n - 0x80];
  return n;
}

// Decodes the numeric reference starting at text[0] == '&', text[1] == '#'.
// Returns the length consumed, 0 when there are no digits.
std::size_t numeric(std::string_view text, std::string& out) {
  std::size_t i = 2;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const std::size_t digitsStart = i;
  std::uint32_t n = 0;
  for (int d; i < text.size() && (d = digitValue(text[i], hex)) >= 0; ++i) {
    // Saturate: anything past the last code point decodes the same way.
    n = n > 0x10FFFF ? n : n * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
  }
  if (i == digitsStart) return 0;
  if (i < text.size() && text[i] == ';') ++i;
  appendUtf8(out, numericCodePoint(n));
  return i;
}

// Decodes the named reference starting at text[0] == '&'. Returns the length
// consumed, 0 when no known name starts there.
std::size_t named(std::string_view text, std::string& out) {
  std::size_t end = 1;
  while (end < text.size() && end <= kLongestName && isAsciiAlnum(text[end])) ++end;
  if (end == 1) return 0;
  if (end < text.size() && text[end] == ';') {
    if (const Entity* e = find(text.substr(1, end))) {
      out += e->text();
      return end + 1;
    }
  }
  // Without ';' only the legacy names match, the longest one first.
  for (std::size_t len = end - 1; len >= 2; --len) {
    if (const Entity* e = find(text.substr(1, len))) {
      out += e->text();
      return len + 1;
    }
  }
  return 0;
}

}  // namespace

std::string UnescapeString(std::string_view text) {
  std::size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  while (amp != std::string_view::npos) {
    out.append(text.substr(0, amp));
    text.remove_prefix(amp);
    const std::size_t used =
        text.size() > 1 && text[1] == '#' ? numeric(text, out) : named(text, out);
    if (used == 0) {
      out += '&';
      text.remove_prefix(1);
    } else {
      text.remove_prefix(used);
    }
    amp = text.find('&');
  }
  out.append(text);
  return out;
}

}  // namespace rix::common::html
