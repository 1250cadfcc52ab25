/*
 * Unicode-aware text helpers on utf8proc that decode one character at a time and pass invalid
 * bytes through unchanged instead of rejecting them. Trimming, case mapping and the fallback fold
 * walk the text with decodeAt; full folding, splitting and joining work on whole strings.
 */
#include "common/text/text.h"

#include <cstdlib>

#include <utf8proc.h>

namespace rix::common::text {
namespace {

// The set is Unicode White_Space; the default branch covers U+2000 through U+200A.
bool isSpace(utf8proc_int32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Decodes the character starting at s[i]; invalid bytes decode as -1, length 1.
utf8proc_int32_t decodeAt(std::string_view s, size_t i, size_t* len) {
  utf8proc_int32_t r = -1;
  // utf8proc_iterate returns the bytes consumed or a negative error; a failure still advances one
  // byte, so callers never loop in place.
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                        static_cast<utf8proc_ssize_t>(s.size() - i), &r);
  *len = n > 0 ? static_cast<size_t>(n) : 1;
  return n > 0 ? r : -1;
}

void appendRune(std::string& out, utf8proc_int32_t r) {
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(r, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

template <typename Map>
std::string mapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    utf8proc_int32_t r = decodeAt(s, i, &len);
    // An undecodable byte is copied raw, not replaced, so invalid input survives byte for byte.
    if (r < 0) {
      out.append(s.substr(i, len));
    } else {
      appendRune(out, map(r));
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t len = 0;
    utf8proc_int32_t r = decodeAt(s, start, &len);
    if (r < 0 || !isSpace(r)) break;
    start += len;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last character.
    size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80 && end - begin < 4) --begin;
    size_t len = 0;
    utf8proc_int32_t r = decodeAt(s, begin, &len);
    // Stops at the first trailing character that is invalid, not white space, or whose decoded
    // length does not reach exactly to end, such as a stray continuation byte.
    if (r < 0 || begin + len != end || !isSpace(r)) break;
    end = begin;
  }
  return s.substr(start, end - start);
}

std::string toLower(std::string_view s) { return mapRunes(s, utf8proc_tolower); }
std::string toUpper(std::string_view s) { return mapRunes(s, utf8proc_toupper); }

std::string caseFold(std::string_view s) {
  utf8proc_uint8_t* folded = nullptr;
  // utf8proc_map allocates the result with malloc, hence std::free below; a negative return means
  // it rejected the input.
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                    static_cast<utf8proc_ssize_t>(s.size()), &folded,
                                    static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_STABLE));
  if (n < 0) {
    // Invalid UTF-8: fold what can be folded, character by character.
    return mapRunes(s, [](utf8proc_int32_t r) {
      const utf8proc_property_t* p = utf8proc_get_property(r);
      // Only characters with a lowercase mapping change, so this fallback is simple lower-casing,
      // not full folding.
      return p->lowercase_seqindex != UINT16_MAX ? utf8proc_tolower(r) : r;
    });
  }
  std::string out(reinterpret_cast<const char*>(folded), static_cast<size_t>(n));
  std::free(folded);
  return out;
}

bool equalFold(std::string_view a, std::string_view b) { return caseFold(a) == caseFold(b); }

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> parts;
  // An empty separator yields the whole text as one part rather than splitting between characters.
  if (sep.empty()) {
    parts.emplace_back(s);
    return parts;
  }
  size_t pos = 0;
  while (true) {
    size_t next = s.find(sep, pos);
    if (next == std::string_view::npos) {
      parts.emplace_back(s.substr(pos));
      return parts;
    }
    parts.emplace_back(s.substr(pos, next - pos));
    pos = next + sep.size();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace rix::common::text
