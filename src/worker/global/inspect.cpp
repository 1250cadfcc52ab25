#include "worker/global/inspect.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "common/text/text.h"

namespace rix::sync::worker::global {
namespace {

using common::errors::fail;
using engine::Value;

// Larger sizes than this are not exact in a number anyway.
constexpr double kMaxCount = 9007199254740992.0;

// Marks an object as on the current path for the guard's lifetime.
class OnPath {
 public:
  OnPath(std::vector<const void*>& seen, const void* object) : seen_(seen) { seen_.push_back(object); }
  ~OnPath() { seen_.pop_back(); }
  OnPath(const OnPath&) = delete;
  OnPath& operator=(const OnPath&) = delete;

 private:
  std::vector<const void*>& seen_;
};

// One container level down for the guard's lifetime.
class Deeper {
 public:
  explicit Deeper(int& depth) : depth_(depth) { ++depth_; }
  ~Deeper() { --depth_; }
  Deeper(const Deeper&) = delete;
  Deeper& operator=(const Deeper&) = delete;

 private:
  int& depth_;
};

// The items of a container indented two more spaces for the guard's
// lifetime.
class Indented {
 public:
  explicit Indented(std::string& indent) : indent_(indent), size_(indent.size()) { indent_ += "  "; }
  ~Indented() { indent_.resize(size_); }
  Indented(const Indented&) = delete;
  Indented& operator=(const Indented&) = delete;

 private:
  std::string& indent_;
  size_t size_;
};

// A size or length as a count: anything but a positive number is 0.
int64_t countOf(double n) {
  if (!(n > 0)) return 0;
  return static_cast<int64_t>(std::min(n, kMaxCount));
}

// Items on one line when they are short and hold no line break, otherwise
// one per line, two spaces in from the line the container opens on.
std::string layout(std::string_view prefix, char open, char close, const std::vector<std::string>& items,
                   const std::string& indent) {
  size_t joined = 2 * (items.size() - 1);  // the ", " between items
  bool lineBreak = false;
  for (const std::string& item : items) {
    joined += item.size();
    lineBreak = lineBreak || item.find('\n') != std::string::npos;
  }
  const bool oneLine = joined < kOneLineWidth && !lineBreak;
  std::string out;
  out.reserve(prefix.size() + joined + (oneLine ? 4 : items.size() * (indent.size() + 4) + indent.size() + 4));
  out += prefix;
  out += open;
  if (oneLine) {
    out += ' ';
    out += common::text::join(items, ", ");
    out += ' ';
    out += close;
    return out;
  }
  out += '\n';
  for (size_t i = 0; i < items.size(); ++i) {
    out += indent;
    out += "  ";
    out += items[i];
    if (i + 1 < items.size()) out += ',';
    out += '\n';
  }
  out += indent;
  out += close;
  return out;
}

// The iteration of one kind of collection, taken from a fresh context
// before any script can replace it: the method that starts it (`entries`
// of Map, `values` of Set), the `next` of the iterators it makes, and the
// engine class of the collection.
struct Iteration {
  Value start;
  Value next;
  JSClassID classId = 0;
};

Result<Iteration> iterationOf(engine::Context& context, std::string_view kind, std::string_view start) {
  JSContext* ctx = context.raw();
  ASSIGN_OR_RETURN(Value constructor, context.getGlobal(kind));
  ASSIGN_OR_RETURN(Value prototype, context.getProperty(constructor.get(), "prototype"));
  Iteration iteration;
  ASSIGN_OR_RETURN(iteration.start, context.getProperty(prototype.get(), start));
  Value collection(ctx, JS_CallConstructor(ctx, constructor.get(), 0, nullptr));
  if (JS_IsException(collection.get())) return fail(context.takeException());
  iteration.classId = JS_GetClassID(collection.get());
  ASSIGN_OR_RETURN(Value iterator, context.call(iteration.start.get(), collection.get(), {}));
  Value iteratorPrototype(ctx, JS_GetPrototype(ctx, iterator.get()));
  if (JS_IsException(iteratorPrototype.get())) return fail(context.takeException());
  ASSIGN_OR_RETURN(iteration.next, context.getProperty(iteratorPrototype.get(), "next"));
  if (!context.isFunction(iteration.next.get())) return common::errors::failf("console: {} has no iteration", kind);
  return iteration;
}

}  // namespace

Inspector::Inspector(engine::Context& context, Builtins builtins)
    : context_(&context), ctx_(context.raw()), builtins_(std::move(builtins)) {}

Result<Inspector> Inspector::create(engine::Context& context) {
  ASSIGN_OR_RETURN(Iteration map, iterationOf(context, "Map", "entries"), "console");
  ASSIGN_OR_RETURN(Iteration set, iterationOf(context, "Set", "values"), "console");
  Builtins builtins;
  builtins.mapEntries = std::move(map.start);
  builtins.mapNext = std::move(map.next);
  builtins.mapClass = map.classId;
  builtins.setValues = std::move(set.start);
  builtins.setNext = std::move(set.next);
  builtins.setClass = set.classId;
  JSContext* ctx = context.raw();
  builtins.names = Names{{ctx, "constructor"}, {ctx, "name"}, {ctx, "message"}, {ctx, "length"},
                         {ctx, "size"},        {ctx, "done"}, {ctx, "value"}};
  const Names& names = builtins.names;
  for (const engine::Atom* atom : {&names.constructor, &names.name, &names.message, &names.length, &names.size,
                                   &names.done, &names.value}) {
    if (!atom->ok()) return fail(context.takeException());
  }
  return Inspector(context, std::move(builtins));
}

Result<std::vector<std::string>> Inspector::format(std::span<const JSValueConst> values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (JSValueConst value : values) {
    ASSIGN_OR_RETURN(std::string text, inspect(value));
    texts.push_back(std::move(text));
  }
  return texts;
}

Result<std::string> Inspector::inspect(JSValueConst value) {
  inspectOptions options;
  return inspect(value, options);
}

Result<std::string> Inspector::inspect(JSValueConst value, inspectOptions& options) {
  if (options.depth > options.maxDepth) return shortForm(value);
  switch (JS_VALUE_GET_NORM_TAG(value)) {
    case JS_TAG_NULL:
      return "null";
    case JS_TAG_UNDEFINED:
      return "undefined";
    case JS_TAG_BOOL:
      return JS_VALUE_GET_BOOL(value) ? "true" : "false";
    case JS_TAG_STRING:
    case JS_TAG_STRING_ROPE: {
      ASSIGN_OR_RETURN(std::string text, plainText(value));
      if (text.size() <= options.maxStringLen) return text;
      // Cut at the byte, even inside a character.
      return fmt::format("\"{}\"... {} more characters", std::string_view(text).substr(0, options.maxStringLen),
                         text.size() - options.maxStringLen);
    }
    case JS_TAG_BIG_INT:
    case JS_TAG_SHORT_BIG_INT: {
      ASSIGN_OR_RETURN(std::string digits, plainText(value));
      return digits + "n";
    }
    case JS_TAG_SYMBOL:
      return plainText(value);
    case JS_TAG_OBJECT:
      if (JS_IsFunction(ctx_, value)) return functionText(value);
      return objectText(value, options);
    default:
      return plainText(value);
  }
}

// Past the depth limit: containers by kind only, anything else as its plain
// text (strings whole and unquoted, BigInts without "n").
Result<std::string> Inspector::shortForm(JSValueConst value) {
  if (JS_IsObject(value)) return std::string(isArray(value) ? "[Array]" : "[Object]");
  return plainText(value);
}

Result<std::string> Inspector::functionText(JSValueConst function) {
  ASSIGN_OR_RETURN(std::optional<std::string> name, stringProperty(function, builtins_.names.name.get()));
  if (!name || name->empty()) return "[Function]";
  return fmt::format("[Function: {}]", *name);
}

Result<std::string> Inspector::objectText(JSValueConst object, inspectOptions& options) {
  const void* identity = JS_VALUE_GET_PTR(object);
  if (std::ranges::find(options.seen, identity) != options.seen.end()) return "[Circular]";
  OnPath onPath(options.seen, identity);

  if (JS_IsError(ctx_, object)) return errorText(object);
  ASSIGN_OR_RETURN(std::optional<std::string> typeName, constructorName(object));
  if (typeName == "Date" || typeName == "RegExp") {
    // The object's own text; one whose conversion throws shows its
    // structure instead.
    if (engine::CString text(ctx_, object); text.ok()) return text.str();
    dropException();
  }

  Deeper deeper(options.depth);
  if (isArray(object)) return inspectArray(object, options);
  const JSClassID classId = JS_GetClassID(object);
  if (classId == builtins_.mapClass) return collection(object, true, options);
  if (classId == builtins_.setClass) return collection(object, false, options);
  return objectForm(object, typeName, options);
}

Result<std::string> Inspector::errorText(JSValueConst error) {
  ASSIGN_OR_RETURN(std::optional<std::string> name, stringProperty(error, builtins_.names.name.get()));
  ASSIGN_OR_RETURN(std::optional<std::string> message, stringProperty(error, builtins_.names.message.get()));
  std::string text = name.value_or("Error");
  if (message && !message->empty()) {
    text += ": ";
    text += *message;
  }
  return text;
}

Result<std::string> Inspector::inspectArray(JSValueConst array, inspectOptions& options) {
  const int64_t length = countOf(numberOf(readKey(array, builtins_.names.length.get())));
  const auto count = static_cast<uint32_t>(std::min<int64_t>(length, kMaxArrayElements));
  std::vector<std::string> items;
  {
    Indented inner(options.indent);
    for (uint32_t i = 0; i < count; ++i) {
      std::optional<Value> element = readIndex(array, i);  // a hole reads as undefined
      if (!element) continue;
      ASSIGN_OR_RETURN(std::string text, inspect(element->get(), options));
      items.push_back(std::move(text));
    }
  }
  if (items.empty()) return "[]";
  return layout("", '[', ']', items, options.indent);
}

Result<std::string> Inspector::inspectObject(JSValueConst object, inspectOptions& options) {
  ASSIGN_OR_RETURN(std::optional<std::string> typeName, constructorName(object));
  return objectForm(object, typeName, options);
}

Result<std::string> Inspector::objectForm(JSValueConst object, const std::optional<std::string>& typeName,
                                          inspectOptions& options) {
  std::string prefix;
  if (typeName && !typeName->empty() && *typeName != "Object") prefix = *typeName + " ";
  // Non-enumerable keys too.
  engine::PropertyKeys keys(ctx_);
  if (!keys.list(object, JS_GPN_STRING_MASK | JS_GPN_SYMBOL_MASK)) {
    dropException();
    return prefix + "{ [object] }";
  }
  std::vector<std::string> items;
  {
    Indented inner(options.indent);
    for (const JSPropertyEnum& key : keys.keys()) {
      std::optional<Value> value = readKey(object, key.atom);
      if (!value) continue;
      ASSIGN_OR_RETURN(std::string item, keyText(key.atom));
      ASSIGN_OR_RETURN(std::string text, inspect(value->get(), options));
      item += ": ";
      item += text;
      items.push_back(std::move(item));
    }
  }
  if (items.empty()) return prefix + "{}";
  return layout(prefix, '{', '}', items, options.indent);
}

Result<std::string> Inspector::inspectMap(JSValueConst map, inspectOptions& options) {
  return collection(map, true, options);
}

Result<std::string> Inspector::inspectSet(JSValueConst set, inspectOptions& options) {
  return collection(set, false, options);
}

// Maps and Sets print on one line (their entries may still span several)
// and leave the indentation as it is.
Result<std::string> Inspector::collection(JSValueConst collection, bool isMap, inspectOptions& options) {
  const std::string_view kind = isMap ? "Map" : "Set";
  const int64_t size = countOf(numberOf(readKey(collection, builtins_.names.size.get())));
  if (size == 0) return fmt::format("{}(0) {{}}", kind);

  std::vector<std::string> items;
  // The first entries in insertion order, through the engine's own
  // iteration; the rest would not be printed, so they are not visited.
  const Value& iterate = isMap ? builtins_.mapEntries : builtins_.setValues;
  const Value& next = isMap ? builtins_.mapNext : builtins_.setNext;
  if (std::optional<Value> iterator = checked(JS_Call(ctx_, iterate.get(), collection, 0, nullptr))) {
    while (items.size() < kMaxCollectionEntries) {
      std::optional<Value> step = checked(JS_Call(ctx_, next.get(), iterator->get(), 0, nullptr));
      if (!step) break;
      std::optional<Value> done = readKey(step->get(), builtins_.names.done.get());
      if (!done || JS_ToBool(ctx_, done->get()) != 0) break;
      std::optional<Value> entry = readKey(step->get(), builtins_.names.value.get());
      if (!entry) break;
      if (!isMap) {
        ASSIGN_OR_RETURN(std::string text, inspect(entry->get(), options));
        items.push_back(std::move(text));
        continue;
      }
      std::optional<Value> key = readIndex(entry->get(), 0);
      std::optional<Value> value = readIndex(entry->get(), 1);
      if (!key || !value) break;
      ASSIGN_OR_RETURN(std::string keyText, inspect(key->get(), options));
      ASSIGN_OR_RETURN(std::string valueText, inspect(value->get(), options));
      items.push_back(fmt::format("{} => {}", keyText, valueText));
    }
  }
  if (size > static_cast<int64_t>(kMaxCollectionEntries)) {
    items.push_back(fmt::format("... {} more", size - static_cast<int64_t>(kMaxCollectionEntries)));
  }
  return fmt::format("{}({}) {{ {} }}", kind, size, common::text::join(items, ", "));
}

// "Symbol(description)", as String(symbol) gives it.
Result<std::string> Inspector::symbolText(JSAtom symbol) {
  Value description(ctx_, JS_AtomToString(ctx_, symbol));
  if (JS_IsException(description.get())) return fail(context_->takeException());
  ASSIGN_OR_RETURN(std::string text, plainText(description.get()));
  return fmt::format("Symbol({})", text);
}

// A property name as it is, a symbol key in brackets.
Result<std::string> Inspector::keyText(JSAtom key) {
  Value name(ctx_, JS_AtomToValue(ctx_, key));
  if (JS_IsException(name.get())) return fail(context_->takeException());
  if (!JS_IsSymbol(name.get())) return plainText(name.get());
  ASSIGN_OR_RETURN(std::string symbol, symbolText(key));
  return fmt::format("[{}]", symbol);
}

// The engine's text of a primitive value; converting one runs no script
// code, so only the engine itself can fail here.
Result<std::string> Inspector::plainText(JSValueConst value) {
  if (JS_IsSymbol(value)) {
    const engine::Atom atom = engine::Atom::take(ctx_, JS_ValueToAtom(ctx_, value));
    if (!atom.ok()) return fail(context_->takeException());
    return symbolText(atom.get());
  }
  return context_->toString(value);
}

Result<std::optional<std::string>> Inspector::stringProperty(JSValueConst object, JSAtom name) {
  std::optional<Value> value = readKey(object, name);
  if (!value || !JS_IsString(value->get())) return std::nullopt;
  ASSIGN_OR_RETURN(std::string text, plainText(value->get()));
  return text;
}

// constructor.name when it is a string.
Result<std::optional<std::string>> Inspector::constructorName(JSValueConst object) {
  std::optional<Value> constructor = readKey(object, builtins_.names.constructor.get());
  if (!constructor || !JS_IsObject(constructor->get())) return std::nullopt;
  return stringProperty(constructor->get(), builtins_.names.name.get());
}

std::optional<Value> Inspector::readKey(JSValueConst object, JSAtom key) {
  return checked(JS_GetProperty(ctx_, object, key));
}

std::optional<Value> Inspector::readIndex(JSValueConst object, uint32_t index) {
  return checked(JS_GetPropertyUint32(ctx_, object, index));
}

// The value, or nothing when producing it threw.
std::optional<Value> Inspector::checked(JSValue value) {
  if (JS_IsException(value)) {
    dropException();
    return std::nullopt;
  }
  return Value(ctx_, value);
}

// JS_IsArray looks through a Proxy to its target; a revoked one throws.
bool Inspector::isArray(JSValueConst value) {
  const int array = JS_IsArray(ctx_, value);
  if (array < 0) dropException();
  return array == 1;
}

// A number's value; anything else (or nothing) is 0.
double Inspector::numberOf(const std::optional<Value>& value) {
  double n = 0;
  if (value && JS_IsNumber(value->get()) && JS_ToFloat64(ctx_, &n, value->get()) < 0) return 0;
  return n;
}

void Inspector::dropException() { JS_FreeValue(ctx_, JS_GetException(ctx_)); }

}  // namespace rix::sync::worker::global
