/*
 * Exposes XML parsing to scripts. parse reads its first argument as text, xml::parseTree turns it
 * into a Node tree, and ObjectMaker walks that tree recursively into engine objects. ObjectMaker
 * creates its four property-name atoms once and checks them before the walk. Any engine failure
 * along the way is taken from the context and returned as the call's error.
 */
#include "worker/module/xml/xml.h"

#include "worker/engine/owners.h"
#include "worker/module/xml/tree.h"

namespace rix::sync::worker::module {
namespace {

using engine::Args;
using engine::Atom;
using engine::Call;
using engine::Context;
using engine::Value;

// Builds the script objects straight from the tree: a feed of thousands of
// elements is converted without an intermediate copy.
class ObjectMaker {
 public:
  // Atom creation can fail here without reporting it; make checks each atom with ok() before any
  // of them is used.
  explicit ObjectMaker(Context& context)
      : context_(context),
        ctx_(context.raw()),
        name_(ctx_, "name"),
        attributes_(ctx_, "attributes"),
        text_(ctx_, "text"),
        children_(ctx_, "children") {}

  Result<Value> make(const xml::Node& node) {
    if (!name_.ok() || !attributes_.ok() || !text_.ok() || !children_.ok()) {
      return common::errors::fail(context_.takeException());
    }
    return object(node);
  }

 private:
  // Optional keys stay absent rather than empty: attributes, text and children are defined only
  // when the node has some, so an element <a/> becomes {name: "a"}. Recursion depth follows the
  // tree's nesting, which the reader caps at kMaxDepth.
  Result<Value> object(const xml::Node& node) {
    Value out(ctx_, JS_NewObject(ctx_));
    if (JS_IsException(out.get())) return common::errors::fail(context_.takeException());
    TRY(define(out, name_, string(node.name)));
    if (!node.attributes.empty()) {
      Value attributes(ctx_, JS_NewObject(ctx_));
      if (JS_IsException(attributes.get())) return common::errors::fail(context_.takeException());
      for (const auto& [key, value] : node.attributes) {
        Value text = string(value);
        // release passes the string's ownership to the define call, so the local Value does not
        // free it a second time.
        if (JS_DefinePropertyValueStr(ctx_, attributes.get(), key.c_str(), text.release(), JS_PROP_C_W_E) < 0) {
          return common::errors::fail(context_.takeException());
        }
      }
      TRY(define(out, attributes_, std::move(attributes)));
    }
    if (!node.text.empty()) TRY(define(out, text_, string(node.text)));
    if (!node.children.empty()) {
      Value children(ctx_, JS_NewArray(ctx_));
      if (JS_IsException(children.get())) return common::errors::fail(context_.takeException());
      // Indices run 0, 1, 2 in document order, so the array keeps the children in the order the
      // reader produced them.
      uint32_t index = 0;
      for (const xml::Node& child : node.children) {
        ASSIGN_OR_RETURN(Value item, object(child));
        if (JS_DefinePropertyValueUint32(ctx_, children.get(), index++, item.release(), JS_PROP_C_W_E) < 0) {
          return common::errors::fail(context_.takeException());
        }
      }
      TRY(define(out, children_, std::move(children)));
    }
    return out;
  }

  Value string(const std::string& text) { return Value(ctx_, JS_NewStringLen(ctx_, text.data(), text.size())); }

  // The value is checked first because string() can return the engine's exception marker when a
  // string cannot be created. After that check, the define call takes over the released value.
  Status define(const Value& object, const Atom& key, Value value) {
    if (JS_IsException(value.get())) return common::errors::fail(context_.takeException());
    if (JS_DefinePropertyValue(ctx_, object.get(), key.get(), value.release(), JS_PROP_C_W_E) < 0) {
      return common::errors::fail(context_.takeException());
    }
    return {};
  }

  Context& context_;
  JSContext* ctx_;
  Atom name_, attributes_, text_, children_;
};

Result<Value> parse(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(std::string text, engine::stringArg(args, 0));
  ASSIGN_OR_RETURN(xml::Node root, xml::parseTree(text));
  return ObjectMaker(context).make(root);
}

}  // namespace

// A function-local static: built once on the first call, and the same Module is returned to every
// registration after that.
const Module& XMLModule() {
  static const Module module{
      .name = "xml",
      .word = "XML",
      .operations = {{"parse", "Parse", Call::Sync, parse}},
  };
  return module;
}

}  // namespace rix::sync::worker::module
