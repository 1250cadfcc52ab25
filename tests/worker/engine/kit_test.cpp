// The host-function kit seen from scripts: arguments decoded into host
// types, the argument readers, and the two ways failures reach a script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/matchers.h"
#include "worker/engine/context_fixture.h"
#include "worker/engine/engine.h"

namespace rix::sync::worker::engine {
namespace {

using common::errors::Kind;
using rix::testing::Succeeded;

// A decoded value as text, for comparing with what the script passed.
std::string show(const std::string& s) { return s; }
std::string show(bool b) { return b ? "true" : "false"; }
// fmt's default formatting, so NaN prints as "nan".
std::string show(double n) { return fmt::format("{}", n); }
std::string show(std::int64_t n) { return std::to_string(n); }
// Bytes as decimals inside angle brackets, e.g. <0,1,255>.
std::string show(const Bytes& bytes) { return fmt::format("<{}>", fmt::join(bytes, ",")); }
// Milliseconds since the epoch, so a decoded Date compares with the number from Date.UTC.
std::string show(const TimePoint& t) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count()) + "ms";
}
// Declared ahead so the vector and map overloads below can call it for optional elements, as in
// [true|none|false]; a definition placed after them alone would not be found from inside those
// templates.
template <typename T>
std::string show(const std::optional<T>& v);
template <typename T>
std::string show(const std::vector<T>& items) {
  std::vector<std::string> parts;
  for (const T& item : items) parts.push_back(show(item));
  // Elements are joined by '|' inside brackets, e.g. [a|b].
  return fmt::format("[{}]", fmt::join(parts, "|"));
}
template <typename T>
std::string show(const std::map<std::string, T, std::less<>>& entries) {
  std::vector<std::string> parts;
  for (const auto& [key, item] : entries) parts.push_back(key + "=" + show(item));
  // The doubled braces print literal ones, e.g. {a=1|b=2} in the map's key order.
  return fmt::format("{{{}}}", fmt::join(parts, "|"));
}
template <typename T>
std::string show(const std::optional<T>& v) {
  return v ? show(*v) : "none";
}

// A global that decodes its first argument as T and returns what it got,
// or the error's text and kind.
template <typename T>
FunctionDef decoder(std::string_view name) {
  // Only argument 0 is decoded; a failure returns as a string rather than a throw so rows can
  // compare messages, with " [invalid]" added when its kind is InvalidArgument.
  return {name, Call::Sync, [](Context& ctx, const Args& args) -> Result<Value> {
            Result<T> v = args.get<T>(0);
            if (!v) {
              const bool invalid = common::errors::isKind(v.error(), Kind::InvalidArgument);
              return ctx.newString(v.error().message() + (invalid ? " [invalid]" : ""));
            }
            return ctx.newString(show(*v));
          }};
}

class KitTest : public ContextTest {
 protected:

  std::string eval(std::string_view source) {
    Result<Value> v = ctx_->evalScript(source, "test.js");
    // A throw and a value that cannot become text get different prefixes, so a row tells them
    // apart.
    if (!v) return "thrown: " + v.error().message();
    Result<std::string> text = ctx_->toString(v->get());
    return text ? *text : "unprintable: " + text.error().message();
  }

  struct Case {
    std::string call;
    std::string result;
  };
  void expectAll(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      // The call text names a failing row.
      SCOPED_TRACE(c.call);
      EXPECT_EQ(eval(c.call), c.result);
    }
  }
};

// Each row with a mismatched kind is refused rather than converted: a number is not a string, a
// String object is not a string, an array-like object is not an array, a bigint is not a number,
// and 0 is not a Date.
TEST_F(KitTest, ArgumentsDecodeAsTheirHostTypesWithoutConversion) {
  const FunctionDef table[] = {
      decoder<std::string>("text"),
      decoder<bool>("flag"),
      decoder<double>("number"),
      decoder<std::int64_t>("whole"),
      decoder<Bytes>("bytes"),
      decoder<TimePoint>("time"),
      decoder<std::vector<std::string>>("texts"),
      decoder<std::map<std::string, std::int64_t, std::less<>>>("counts"),
      decoder<std::optional<std::string>>("maybe"),
      decoder<std::optional<std::vector<std::optional<bool>>>>("flags"),
  };
  ASSERT_THAT(ctx_->defineFunctions(table), Succeeded());
  // Date.UTC months count from 0, so 3 is April; 2^53 + 2 decodes exactly while 2^63 is one past
  // the int64 maximum; a Date at 8.64e15 ms, the largest the language allows, is still refused as
  // out of range; a typed array is refused in place of its buffer, but a Proxy of an array passes.
  // Nested failures name their place, "[1]: " for an index and "a: " for a key; a getter's own
  // exception passes through without the InvalidArgument mark; a non-enumerable key is skipped;
  // and missing, undefined and null all decode an optional as none.
  expectAll({
      {"text('h\\u00e9\\0!')", std::string("h\xc3\xa9\0!", 5)},
      {"text(1)", "expected a string, got number [invalid]"},
      {"text(new String('boxed'))", "expected a string, got object [invalid]"},
      {"text()", "missing argument [invalid]"},
      {"flag(false)", "false"},
      {"flag('true')", "expected a boolean, got string [invalid]"},
      {"number(1.5)", "1.5"},
      {"number(NaN)", "nan"},
      {"number(1n)", "expected a number, got bigint [invalid]"},
      {"whole(-(2 ** 63))", "-9223372036854775808"},
      {"whole(2 ** 53 + 2)", "9007199254740994"},
      {"whole(2 ** 63)", "expected a whole number, got 9.223372036854776e+18 [invalid]"},
      {"whole(1.5)", "expected a whole number, got 1.5 [invalid]"},
      {"whole(null)", "expected a whole number, got null [invalid]"},
      {"bytes(new Uint8Array([0, 1, 255]).buffer)", "<0,1,255>"},
      {"bytes(new ArrayBuffer(0))", "<>"},
      {"bytes(new Uint8Array(2))", "expected an ArrayBuffer, got object [invalid]"},
      {"time(new Date(Date.UTC(2026, 3, 7, 12, 0, 0, 345)))", "1775563200345ms"},
      {"time(new Date(NaN))", "invalid date [invalid]"},
      {"time(new Date(8.64e15))", "date out of range [invalid]"},
      {"time(0)", "expected a Date, got number [invalid]"},
      {"texts(['a', 'b'])", "[a|b]"},
      {"texts([])", "[]"},
      {"texts(['a', 2])", "[1]: expected a string, got number [invalid]"},
      {"texts(new Proxy(['p'], {}))", "[p]"},
      {"texts({ 0: 'a', length: 1 })", "expected an array, got object [invalid]"},
      {"counts({ b: 2, a: 1 })", "{a=1|b=2}"},
      {"counts(Object.defineProperty({ a: 1 }, 'hidden', { value: 'x' }))", "{a=1}"},
      {"counts({ a: 'one' })", "a: expected a whole number, got string [invalid]"},
      {"counts([1])", "expected an object, got array [invalid]"},
      {"counts({ get a() { throw new RangeError('no a'); } })", "RangeError: no a"},
      {"maybe()", "none"},
      {"maybe(undefined)", "none"},
      {"maybe(null)", "none"},
      {"maybe('x')", "x"},
      {"maybe(1)", "expected a string, got number [invalid]"},
      {"flags([true, null, false])", "[true|none|false]"},
  });
}

TEST_F(KitTest, PlainDataCrossesBothWaysUnchanged) {
  ASSERT_THAT(ctx_->defineFunction("roundTrip",
                                   [](Context& ctx, const Args& args) -> Result<Value> {
                                     // ASSIGN_OR_RETURN hands a decode failure straight back, and
                                     // the rows below show it thrown into the script as an Error.
                                     ASSIGN_OR_RETURN(HostValue v, args.get<HostValue>(0));
                                     return ctx.toValue(v);
                                   }),
              Succeeded());
  // What a script sends comes back as the same data, Dates and bytes too
  // (keys in order: a host map is sorted); what has no host form is left
  // out of objects and null in arrays.
  EXPECT_EQ(eval(R"((() => {
      const sent = { big: 2 ** 60, bytes: new Uint8Array([9, 8]).buffer, int: -7,
                     list: [1, [2, { deep: [] }]], nested: { a: { b: {} } }, none: null, num: 0.5,
                     text: 'x', when: new Date(86400000), yes: true };
      const back = roundTrip(sent);
      return JSON.stringify(back) === JSON.stringify(sent) && back.when instanceof Date &&
             back.bytes instanceof ArrayBuffer && new Uint8Array(back.bytes).join() === '9,8' &&
             Object.keys(back).join() === 'big,bytes,int,list,nested,none,num,text,when,yes';
    })())"),
            "true");
  // An invalid Date becomes null and is kept, unlike the values dropped from the object.
  EXPECT_EQ(eval("JSON.stringify(roundTrip({ u: undefined, f() {}, s: Symbol(), bad: new Date(NaN), "
                 "a: [undefined, () => 1, Symbol()] }))"),
            R"({"a":[null,null,null],"bad":null})");

  // Cycles are refused with the path to the repeat, self[0]; a bad value deep inside is named by
  // its key, t; a function or undefined at the top is an error, not null; and a getter's exception
  // passes through.
  expectAll({
      {"(() => { const o = {}; o.self = [o]; return roundTrip(o); })()",
       "thrown: Error: self[0]: a value that contains itself has no host form"},
      {"roundTrip({ t: 1n })", "thrown: Error: t: expected plain data, got bigint"},
      {"roundTrip(() => 1)", "thrown: Error: expected plain data, got function"},
      {"roundTrip(undefined)", "thrown: Error: expected plain data, got undefined"},
      {"roundTrip({ get x() { throw new TypeError('no'); } })", "thrown: Error: TypeError: no"},
      // A shared (not circular) object is plain data, twice.
      {"(() => { const s = { v: 1 }; return JSON.stringify(roundTrip([s, s])); })()", R"([{"v":1},{"v":1}])"},
  });
  // The loop builds 1001 nested arrays, the empty one plus 1000 wrappers, one past the limit the
  // message names.
  EXPECT_EQ(eval("let d = []; for (let i = 0; i < 1000; i++) d = [d]; roundTrip(d).length"),
            "thrown: Error: plain data nests deeper than 1000 levels");
}

TEST_F(KitTest, StringAndBoolArgumentsAreReadLeniently) {
  ASSERT_THAT(ctx_->defineFunction("str",
                                   [](Context& ctx, const Args& args) -> Result<Value> {
                                     // Argument 1 is converted to text: a number, undefined and an
                                     // object with its own toString all give text, and only a
                                     // missing argument or a Symbol fails.
                                     ASSIGN_OR_RETURN(std::string text, stringArg(args, 1));
                                     return ctx.newString(text);
                                   }),
              Succeeded());
  // Both defaults, so that a value that means nothing shows as "default".
  ASSERT_THAT(ctx_->defineFunction("flag",
                                   [](Context& ctx, const Args& args) -> Result<Value> {
                                     const bool a = boolArg(args, 0, false);
                                     const bool b = boolArg(args, 0, true);
                                     return ctx.newString(a == b ? (a ? "true" : "false") : "default");
                                   }),
              Succeeded());
  expectAll({
      {"str(0, 42)", "42"},
      {"str(0, undefined)", "undefined"},
      {"str(0, { toString() { return 'mine'; } })", "mine"},
      {"str(0)", "thrown: Error: missing argument"},
      {"str(0, Symbol('s'))", "thrown: Error: TypeError: cannot convert symbol to string"},
  });
  // Words match case-insensitively after trimming whitespace, 1 and '0' are read too, and anything
  // else, a missing argument included, falls back to the default.
  const struct {
    const char* argument;
    const char* result;
  } flags[] = {
      {"true", "true"},      {"'TRUE'", "true"},   {"' yes\\t'", "true"},  {"'On'", "true"},
      {"1", "true"},         {"false", "false"},   {"'0'", "false"},       {"'no'", "false"},
      {"' OFF '", "false"},  {"'maybe'", "default"}, {"2", "default"},     {"undefined", "default"},
      {"null", "default"},   {"Symbol()", "default"}, {"", "default"},
  };
  for (const auto& f : flags) {
    SCOPED_TRACE(f.argument);
    // The empty row becomes flag(), a call with no argument.
    EXPECT_EQ(eval(fmt::format("flag({})", f.argument)), f.result);
  }
}

// Failures keep their kind and code whichever way they travel: adapt throws them,
// adaptReturningError returns them as an Error value, and an async function rejects with them.
TEST_F(KitTest, FailuresAreThrownOrReturnedWithTheirKindAndCode) {
  // wrap puts its context in front, giving "open thing: no such thing" while the inner NotFound
  // kind and code 2 are kept.
  const Error gone = common::errors::wrap("open thing", Error("no such thing", Kind::NotFound, 2));
  const FunctionDef table[] = {
      {"throwing", Call::Sync,
       [gone](Context& ctx, const Args&) { return adapt(ctx, Result<int>(std::unexpected(gone))); }},
      {"plain", Call::Sync,
       [](Context& ctx, const Args&) { return adapt(ctx, Status(std::unexpected(Error("plain")))); }},
      {"returning", Call::Sync,
       [gone](Context& ctx, const Args& args) {
         if (args.has(0)) return adaptReturningError(ctx, Result<std::string>("fine"));
         return adaptReturningError(ctx, Result<std::string>(std::unexpected(gone)));
       }},
      {"nothing", Call::Sync, [](Context& ctx, const Args&) { return adapt(ctx, Result<std::optional<int>>()); }},
      {"done", Call::Sync, [](Context& ctx, const Args&) { return adapt(ctx, Status()); }},
      {"later", Call::Async,
       [gone](Context& ctx, const Args&) { return adapt(ctx, Result<int>(std::unexpected(gone))); }},
  };
  ASSERT_THAT(ctx_->defineFunctions(table), Succeeded());
  // kind and code are readable yet add no enumerable own keys, so the last field is 0.
  const std::string described =
      "e instanceof Error && [e.message, e.kind, e.code, Object.keys(e).length].join('|')";
  // An error made without a kind has neither property; an empty optional gives null, and a
  // successful Status gives undefined.
  expectAll({
      {"try { throwing(); } catch (e) { " + described + " }", "open thing: no such thing|NotFound|2|0"},
      {"try { plain(); } catch (e) { ['kind' in e, 'code' in e, e.message].join() }", "false,false,plain"},
      {"(() => { const e = returning(); return " + described + "; })()", "open thing: no such thing|NotFound|2|0"},
      {"returning(1)", "fine"},
      {"nothing()", "null"},
      {"done()", "undefined"},
  });
  // Awaiting needs a module, so the result is left in a global for the script below.
  ASSERT_THAT(ctx_->evalModule("globalThis.out = await later().catch(e => e.kind + ' ' + e.code);", "m.js"),
              Succeeded());
  EXPECT_EQ(eval("out"), "NotFound 2");
}

}  // namespace
}  // namespace rix::sync::worker::engine
