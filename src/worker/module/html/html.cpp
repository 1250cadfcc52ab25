#include "worker/module/html/html.h"

#include <re2/re2.h>

#include "common/html/entities.h"

namespace rix::sync::worker::module {
namespace {

using engine::Args;
using engine::Call;
using engine::Context;
using engine::Value;

// Byte-wise: '>' never occurs inside a multi-byte UTF-8 sequence, so this
// matches what the same pattern matches on characters, also on bytes that
// are not valid UTF-8.
const RE2& tagPattern() {
  static const RE2 pattern("<[^>]+>", RE2::Latin1);
  return pattern;
}

Result<Value> unescape(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(std::string text, engine::stringArg(args, 0));
  return context.newString(common::html::UnescapeString(text));
}

Result<Value> toString(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(std::string text, engine::stringArg(args, 0));
  return context.newString(stripTags(text));
}

}  // namespace

std::string stripTags(std::string_view text) {
  std::string out(text);
  RE2::GlobalReplace(&out, tagPattern(), "");
  return out;
}

const Module& HTMLModule() {
  static const Module module{
      .name = "html",
      .word = "HTML",
      .operations =
          {
              {"unescape", "Unescape", Call::Sync, unescape},
              {"toString", "ToString", Call::Sync, toString},
          },
  };
  return module;
}

}  // namespace rix::sync::worker::module
