// Pattern matching with the rules of the lookup's patterns: the pattern is
// cut into chunks, each a run of '*' followed by literal text, classes and
// '?', and each chunk is matched at the leftmost place that lets the rest
// of the name match.
#include <cstdint>
#include <optional>
#include <string_view>

#include "fsutil/fsutil.h"

namespace rix::sync::fsutil {
namespace {

constexpr char kSeparator = '/';
constexpr char32_t kRuneError = 0xFFFD;

// Decodes one UTF-8 character; an invalid byte decodes as kRuneError, width 1.
char32_t decodeRune(std::string_view s, size_t* width) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  *width = 1;
  if (b0 < 0x80) return b0;
  size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
  if (n == 0 || n > 4 || s.size() < n || b0 > 0xF4) return kRuneError;
  char32_t r = b0 & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return kRuneError;
    r = (r << 6) | (b & 0x3F);
  }
  const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < minimum[n] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kRuneError;
  *width = n;
  return r;
}

struct Chunk {
  bool star = false;
  std::string_view text;
  std::string_view rest;
};

Chunk scanChunk(std::string_view pattern) {
  Chunk c;
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    c.star = true;
  }
  bool inRange = false;
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char ch = pattern[i];
    if (ch == '\\') {
      if (i + 1 < pattern.size()) ++i;
    } else if (ch == '[') {
      inRange = true;
    } else if (ch == ']') {
      inRange = false;
    } else if (ch == '*' && !inRange) {
      break;
    }
  }
  c.text = pattern.substr(0, i);
  c.rest = pattern.substr(i);
  return c;
}

// One range end of a class; nullopt for a malformed pattern.
std::optional<char32_t> getEsc(std::string_view& chunk) {
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return std::nullopt;
  if (chunk[0] == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return std::nullopt;
  }
  size_t width = 0;
  const char32_t r = decodeRune(chunk, &width);
  if (r == kRuneError && width == 1) return std::nullopt;
  chunk.remove_prefix(width);
  if (chunk.empty()) return std::nullopt;
  return r;
}

// Matches `chunk` at the start of `s`; on success gives the rest of `s`.
// nullopt (as the outer value) marks a malformed pattern.
std::optional<std::optional<std::string_view>> matchChunk(std::string_view chunk, std::string_view s) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    switch (chunk[0]) {
      case '[': {
        char32_t r = 0;
        if (!failed) {
          size_t width = 0;
          r = decodeRune(s, &width);
          s.remove_prefix(width);
        }
        chunk.remove_prefix(1);
        bool negated = false;
        if (!chunk.empty() && chunk[0] == '^') {
          negated = true;
          chunk.remove_prefix(1);
        }
        bool match = false;
        int ranges = 0;
        for (;;) {
          if (!chunk.empty() && chunk[0] == ']' && ranges > 0) {
            chunk.remove_prefix(1);
            break;
          }
          std::optional<char32_t> lo = getEsc(chunk);
          if (!lo) return std::nullopt;
          char32_t hi = *lo;
          if (chunk[0] == '-') {
            chunk.remove_prefix(1);
            std::optional<char32_t> h = getEsc(chunk);
            if (!h) return std::nullopt;
            hi = *h;
          }
          if (*lo <= r && r <= hi) match = true;
          ++ranges;
        }
        if (match == negated) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          if (s[0] == kSeparator) failed = true;
          size_t width = 0;
          decodeRune(s, &width);
          s.remove_prefix(width);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return std::nullopt;
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk[0] != s[0]) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
        break;
    }
  }
  if (failed) return std::optional<std::string_view>();
  return std::optional<std::string_view>(s);
}

}  // namespace

bool Match(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    Chunk c = scanChunk(pattern);
    pattern = c.rest;
    if (c.star && c.text.empty()) {
      // A trailing '*' takes the rest of the name unless it crosses '/'.
      return name.find(kSeparator) == std::string_view::npos;
    }
    // The last chunk must use up the name; an earlier one leaves the rest
    // to the chunks after it.
    auto fits = [&](const std::optional<std::string_view>& rest) {
      return rest && (rest->empty() || !pattern.empty());
    };
    auto here = matchChunk(c.text, name);
    if (!here) return false;
    if (fits(*here)) {
      name = **here;
      continue;
    }
    if (!c.star) return false;
    // Let the '*' take one more byte at a time, never a '/'.
    bool found = false;
    for (size_t i = 0; i < name.size() && name[i] != kSeparator; ++i) {
      auto later = matchChunk(c.text, name.substr(i + 1));
      if (!later) return false;
      if (fits(*later)) {
        name = **later;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return name.empty();
}

}  // namespace rix::sync::fsutil
