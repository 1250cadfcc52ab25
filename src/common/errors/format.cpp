/*
 * Renders values for error texts in the style of Go. quote escapes a string like Go's %q: it
 * decodes UTF-8 with utf8proc, copies printable characters and escapes the rest. formatDuration
 * writes a duration like Go's Duration.String, using fraction for the decimal part of each unit.
 * Invalid UTF-8 is escaped byte by byte rather than failing.
 */
#include "common/errors/format.h"

#include <cstdio>

#include <fmt/format.h>
#include <utf8proc.h>

namespace rix::common::errors {
namespace {

// Go's unicode.IsPrint: letters, marks, numbers, punctuation, symbols and
// the ASCII space.
bool isPrint(utf8proc_int32_t r) {
  // Space is the only separator accepted; other spaces such as U+00A0 fall through to an escape.
  if (r == ' ') return true;
  switch (utf8proc_category(r)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

// Formats v/10^prec with trailing zeros of the fraction dropped, as Go's
// Duration.String does for each unit.
std::string fraction(uint64_t v, int prec) {
  uint64_t scale = 1;
  // prec is 3, 6 or 9 at every call here, so scale fits easily in 64 bits.
  for (int i = 0; i < prec; ++i) scale *= 10;
  std::string out = fmt::format("{}", v / scale);
  uint64_t frac = v % scale;
  if (frac != 0) {
    // The fraction is zero-padded to prec digits before trailing zeros are trimmed: fraction(1500,
    // 3) gives "1.5" and fraction(1005, 3) gives "1.005".
    std::string digits = fmt::format("{:0{}}", frac, prec);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out;
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t r = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &r);
    // A negative result marks an invalid or truncated sequence; skipping one byte lets a valid
    // sequence that follows decode normally.
    if (n <= 0) {  // invalid byte: \xNN, then resynchronise on the next byte
      out += fmt::format("\\x{:02x}", *p);
      ++p;
      --left;
      continue;
    }
    switch (r) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (isPrint(r)) {
          // Printable characters are copied as their original bytes, not re-encoded.
          out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        } else if (r < ' ' || r == 0x7f) {
          out += fmt::format("\\x{:02x}", r);
        } else if (r < 0x10000) {
          out += fmt::format("\\u{:04x}", r);
        } else {
          out += fmt::format("\\U{:08x}", r);
        }
    }
    p += n;
    left -= n;
  }
  out += "\"";
  return out;
}

std::string formatDuration(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  bool neg = ns < 0;
  // Magnitude without overflow for the most negative value.
  uint64_t u = neg ? uint64_t(0) - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  std::string out;
  if (u < 1'000'000'000ULL) {
    // Below a second: one unit with a fraction.
    if (u < 1'000ULL) {
      out = fmt::format("{}ns", u);
    } else if (u < 1'000'000ULL) {
      out = fraction(u, 3) + "µs";
    } else {
      out = fraction(u, 6) + "ms";
    }
  } else {
    // 90.5s is 90500000000ns: the seconds part is 30500000000, which formats as "30.5s", and mins
    // is 1, giving "1m30.5s".
    std::string secs = fraction(u % 60'000'000'000ULL, 9) + "s";
    uint64_t mins = u / 60'000'000'000ULL;
    if (mins == 0) {
      out = secs;
    } else {
      uint64_t hours = mins / 60;
      mins %= 60;
      // Once there are hours, the minutes print even when zero: 3600s gives "1h0m0s".
      out = hours > 0 ? fmt::format("{}h{}m{}", hours, mins, secs) : fmt::format("{}m{}", mins, secs);
    }
  }
  return neg ? "-" + out : out;
}

}  // namespace rix::common::errors
