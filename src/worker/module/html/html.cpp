/*
 * Registers the "html" module's two host functions. Each takes one string argument and returns a
 * new string: unescape decodes character references through common::html, and toString removes
 * tags through stripTags. The Module table is built once and then shared.
 */
#include "worker/module/html/html.h"

#include "common/html/entities.h"
#include "worker/module/html/strip_tags.h"

namespace rix::sync::worker::module {
namespace {

using engine::Args;
using engine::Call;
using engine::Context;
using engine::Value;

Result<Value> unescape(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(std::string text, engine::stringArg(args, 0));
  return context.newString(common::html::UnescapeString(text));
}

Result<Value> toString(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(std::string text, engine::stringArg(args, 0));
  return context.newString(stripTags(text));
}

}  // namespace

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
