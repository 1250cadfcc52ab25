#include "worker/module/html/strip_tags.h"

#include <re2/re2.h>

namespace rix::sync::worker::module {
namespace {

// Byte-wise: '>' never occurs inside a multi-byte UTF-8 sequence, so this
// matches what the same pattern matches on characters, also on bytes that
// are not valid UTF-8.
const RE2& tagPattern() {
  static const RE2 pattern("<[^>]+>", RE2::Latin1);
  return pattern;
}

}  // namespace

std::string stripTags(std::string_view text) {
  std::string out(text);
  RE2::GlobalReplace(&out, tagPattern(), "");
  return out;
}

}  // namespace rix::sync::worker::module
