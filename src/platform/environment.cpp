/*
 * Expands environment-variable references in text, in one of two forms, with values read through
 * the caller's lookup or through Getenv when the lookup is empty. ExpandReferences picks
 * expandPercent or expandDollar by form. Each copies the text into a new string and swaps each
 * recognised name for its value.
 */
#include "platform/environment.h"

namespace rix::platform {
namespace {

bool isNameByte(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::optional<std::string> lookUp(const EnvironmentLookup& lookup, std::string_view name) {
  return lookup ? lookup(name) : Getenv(name);
}

std::string expandPercent(std::string_view text, const EnvironmentLookup& lookup) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('%', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    if (close == open + 1) {
      // "%%" names nothing; its second '%' may open a reference.
      out.append(text.substr(i, open + 1 - i));
      i = open + 1;
      continue;
    }
    out.append(text.substr(i, open - i));
    if (auto value = lookUp(lookup, text.substr(open + 1, close - open - 1))) {
      out += *value;
    } else {
      // An unset name keeps its reference as written, both percent signs included, and scanning
      // resumes after the closing sign.
      out.append(text.substr(open, close + 1 - open));
    }
    i = close + 1;
  }
  // Copies the tail after the last complete pair unchanged, so "a%b" stays "a%b".
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::string expandDollar(std::string_view text, const EnvironmentLookup& lookup) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '$' at the very end starts no name and is copied as is.
    if (text[i] != '$' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    std::string_view name;
    std::size_t next = i + 1;
    if (text[next] == '{') {
      const std::size_t close = text.find('}', next + 1);
      // An unclosed "${" or an empty "${}" leaves the name empty, so only the '$' is written and
      // the loop copies the rest byte by byte.
      if (close != std::string_view::npos && close > next + 1) {
        name = text.substr(next + 1, close - next - 1);
        next = close + 1;
      }
    } else {
      std::size_t end = next;
      while (end < text.size() && isNameByte(text[end])) ++end;
      name = text.substr(next, end - next);
      next = end;
    }
    if (name.empty()) {
      out += '$';
      continue;
    }
    out += lookUp(lookup, name).value_or("");
    // The loop's ++i then lands on next: for "$HOME/x", next is 5, i becomes 4, and the following
    // pass copies '/'.
    i = next - 1;
  }
  return out;
}

}  // namespace

std::string ExpandReferences(std::string_view text, ReferenceForm form, const EnvironmentLookup& lookup) {
  return form == ReferenceForm::Percent ? expandPercent(text, lookup) : expandDollar(text, lookup);
}

}  // namespace rix::platform
