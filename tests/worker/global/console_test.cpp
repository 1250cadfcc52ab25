// The console as worker scripts see it: scripts run by sync-run, whose
// standard output and error are the behaviour.
#include "worker/global/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/built_tools.h"
#include "support/matchers.h"
#include "support/subprocess.h"

namespace rix::sync::worker::global {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Pair;
using ::testing::StartsWith;
using rix::testing::ProgramExit;
using rix::testing::Succeeded;

using rix::testing::kSyncRun;

// `script` run as a worker; dates print in UTC.
ProgramExit run(const std::string& script) {
  // The TZ setting is what makes new Date(0) print as "Thu Jan 01 1970 00:00:00 GMT+0000" in the
  // dates case below, whatever zone the machine running the tests is set to.
  return rix::testing::runProgram({kSyncRun, script}, {}, {.env = {"TZ=UTC"}});
}

// One script and the exact text expected on each stream. err defaults to empty, so every case that
// leaves it out also asserts that nothing at all reached standard error.
struct Case {
  const char* name;
  std::string script;
  std::string out;
  std::string err = "";
};

// Each case runs in a fresh sync-run process, so a script that rewrites globals or prototypes,
// such as Map.prototype.entries below, cannot leak into the next case.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Labels every failure inside this iteration with the case name, since all cases of a test
    // share the same assertion lines.
    SCOPED_TRACE(c.name);
    ProgramExit r = run(c.script);
    // Streams the captured standard error with a bad status, so an engine exception or crash shows
    // its message instead of only a nonzero number.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Concatenates n copies of unit, giving an empty string for n = 0. std::string(n, c) repeats only
// a single char, and the two-byte 'é' needs a string unit.
std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Each console call ends in exactly one line feed, and standard output and error stay apart. The
// getter case shows the whole line is built before anything is written: reading g logs "inner"
// first, and only then is "outer { g: 1 }" emitted.
TEST(Console, WritesEachCallAsOneLineOnItsStream) {
  expectCases({
      {"no arguments", "console.log()", "\n"},
      {"arguments joined by one blank", "console.log('a', 1, null)", "a 1 null\n"},
      {"error goes to standard error", "console.error('bad', 2)", "", "bad 2\n"},
      {"warn and info go to standard output",
       "console.warn('w'); console.info('i'); console.log('l'); console.error('e')", "w\ni\nl\n", "e\n"},
      {"the host functions stay visible beside console",
       "qjsConsoleLog(qjsConsoleLog === console.log, qjsConsoleError === console.error,"
       " qjsConsoleInfo === console.info, qjsConsoleWarn === console.warn)",
       "true true true true\n"},
      {"a call returns null", "console.log(console.log('x') === null)", "x\ntrue\n"},
      {"a line is complete before it is written: a getter's own line comes first",
       "console.log('outer', { get g() { console.log('inner'); return 1 } })", "inner\nouter { g: 1 }\n"},
  });
}

// -0 prints as 0 and 1e21 as 1e+21, matching the engine's own number-to-string conversion rather
// than a custom formatter.
TEST(Console, PrintsPrimitives) {
  expectCases({
      {"undefined and booleans", "console.log(undefined, true, false)", "undefined true false\n"},
      {"numbers as the engine writes them", "console.log(3, 1.5, NaN, -Infinity, -0, 1e21, 0.1 + 0.2)",
       "3 1.5 NaN -Infinity 0 1e+21 0.30000000000000004\n"},
      {"strings unquoted", "console.log('two words', '', 'line\\nbreak')", "two words  line\nbreak\n"},
      // Below 2 ** 63: QuickJS 2025-04-26 converts a BigInt whose top limb
      // is zero through clz(0), which the sanitizer build rejects.
      {"BigInt with n", "console.log(1234567890123456789n, -1n)", "1234567890123456789n -1n\n"},
      // A zero top limb (bit 63 set): the engine counts its leading zero bits.
      {"BigInt with a zero top limb", "console.log(2n ** 63n, 10n ** 19n, -(2n ** 64n))",
       "9223372036854775808n 10000000000000000000n -18446744073709551616n\n"},
      {"symbols as String(symbol)", "console.log(Symbol('s'), Symbol(), Symbol.iterator)",
       "Symbol(s) Symbol() Symbol(Symbol.iterator)\n"},
  });
}

// The limit is 10000 bytes, not characters. 'é'.repeat(5100) is 10200 bytes: 5000 accents fill the
// first 10000, and the note counts the 200 bytes left over.
TEST(Console, CutsStringsLongerThan10000Bytes) {
  // Exactly 10000 bytes is the largest string printed whole and unquoted. One byte more switches
  // to the quoted, cut form.
  const std::string x10000(10000, 'x');
  // 'é' is two bytes: 'x' and 5000 of them make 10001 bytes, cut inside the
  // last one.
  const std::string accents = "x" + repeat("é", 5000);
  // In the "cut at the byte" case, 1 + 2 × 5000 = 10001 bytes. substr(0, 10000) keeps 'x', 4999
  // accents and only the first byte of the last accent, so the expected output holds a split
  // sequence.
  expectCases({
      {"10000 bytes print whole", "console.log('x'.repeat(10000))", x10000 + "\n"},
      {"10001 bytes", "console.log('x'.repeat(10001))", "\"" + x10000 + "\"... 1 more characters\n"},
      {"the count is of bytes", "console.log('é'.repeat(5100))",
       "\"" + repeat("é", 5000) + "\"... 200 more characters\n"},
      {"the cut is at the byte", "console.log('x' + 'é'.repeat(5000))",
       "\"" + accents.substr(0, 10000) + "\"... 1 more characters\n"},
      {"inside containers too", "console.log(['x'.repeat(10001)])",
       "[\n  \"" + x10000 + "\"... 1 more characters\n]\n"},
  });
}

// console.log prints as qjsConsoleLog because it is the same function object as that host global.
// An anonymous arrow function, or a name that is not a string, gives a bare [Function].
TEST(Console, PrintsFunctionsErrorsDatesAndPatterns) {
  expectCases({
      {"functions by name", "console.log(function foo() {}, () => 1, class Point {}, console.log)",
       "[Function: foo] [Function] [Function: Point] [Function: qjsConsoleLog]\n"},
      {"a function whose name is not a string",
       "const f = function () {}; Object.defineProperty(f, 'name', { value: 7 }); console.log(f)", "[Function]\n"},
      {"errors as name and message, no stack",
       "console.log(new TypeError('bad'), new Error(), new RangeError(''))", "TypeError: bad Error RangeError\n"},
      {"an error whose name is not a string", "const e = new Error('m'); e.name = 42; console.log(e)",
       "Error: m\n"},
      {"an error subclass", "class NotFound extends Error { constructor(m) { super(m); this.name = 'NotFound'; } }"
                            " console.log({ e: new NotFound('gone') })",
       "{ e: NotFound: gone }\n"},
      {"dates and patterns by their own text", "console.log(new Date(0), /a+b/gi, [new Date(NaN)])",
       "Thu Jan 01 1970 00:00:00 GMT+0000 /a+b/gi [ Invalid Date ]\n"},
      {"a date whose text cannot be made shows its structure",
       "const d = new Date(0); d.toString = () => { throw new Error('no'); }; console.log(d)",
       "Date { toString: [Function] }\n"},
  });
}

// An element whose getter throws is dropped rather than printed as an error. An array behind a
// Proxy is still recognised as an array.
TEST(Console, PrintsArrays) {
  // Builds the expected output for 150 elements: only 0..99 appear, one per line, with a comma
  // after all but 99, and no "more" note. The joined text is far past 59 bytes, so the layout is
  // multi-line.
  std::string hundred = "[\n";
  for (int i = 0; i < 100; ++i) hundred += "  " + std::to_string(i) + (i < 99 ? ",\n" : "\n");
  hundred += "]\n";
  // The 59/60 cases pin the line-width rule: 28 + ", " + 29 = 59 bytes of joined items stays
  // inline, while 28 + 2 + 30 = 60 breaks. A line feed inside an item also forces the break.
  expectCases({
      {"short arrays on one line", "console.log([1, 2, 'x'], [])", "[ 1, 2, x ] []\n"},
      {"holes and undefined", "console.log([, 1, undefined])", "[ undefined, 1, undefined ]\n"},
      {"the first 100 elements, no note", "console.log(Array.from({ length: 150 }, (_, i) => i))", hundred},
      {"a huge sparse array", "const a = []; a.length = 4294967295; console.log(a.slice(0, 2), a.length)",
       "[ undefined, undefined ] 4294967295\n"},
      {"joined items of 59 bytes stay on one line", "console.log(['a'.repeat(28), 'b'.repeat(29)])",
       "[ " + std::string(28, 'a') + ", " + std::string(29, 'b') + " ]\n"},
      {"60 bytes break the line", "console.log(['a'.repeat(28), 'b'.repeat(30)])",
       "[\n  " + std::string(28, 'a') + ",\n  " + std::string(30, 'b') + "\n]\n"},
      {"a line feed in an item breaks the line", "console.log(['a\\nb', 1])", "[\n  a\nb,\n  1\n]\n"},
      {"an element whose getter throws is left out",
       "const a = [1, 2, 3]; Object.defineProperty(a, 1, { get() { throw new Error('x'); } }); console.log(a)",
       "[ 1, 3 ]\n"},
      {"an array behind a Proxy", "console.log(new Proxy([1, 2], {}))", "[ 1, 2 ]\n"},
  });
}

// The 59/60 cases measure "k: " plus the value: 3 + 56 = 59 stays inline, 3 + 57 = 60 breaks.
// Non-enumerable keys appear, integer keys come first in ascending order, then string keys in
// creation order, and symbols come last.
TEST(Console, PrintsObjects) {
  expectCases({
      {"empty", "console.log({}, Object.create(null))", "{} {}\n"},
      {"properties unquoted", "console.log({ a: 1, 'two words': 'x' })", "{ a: 1, two words: x }\n"},
      {"class instances by type name",
       "class Point { constructor() { this.x = 1; this.y = 2; } } class Empty {}"
       " console.log(new Point(), new Empty())",
       "Point { x: 1, y: 2 } Empty {}\n"},
      {"non-enumerable properties in the engine's order",
       "const o = { b: 1, 2: 2, a: 3, 1: 4 }; Object.defineProperty(o, 'hidden', { value: 5 }); console.log(o)",
       "{ 1: 4, 2: 2, b: 1, a: 3, hidden: 5 }\n"},
      {"symbol keys after the others", "console.log({ [Symbol('k')]: 1, a: 2 })", "{ a: 2, [Symbol(k)]: 1 }\n"},
      {"a getter's value", "console.log({ get g() { return 5; } })", "{ g: 5 }\n"},
      {"a property whose getter throws is left out",
       "console.log({ a: 1, get b() { throw new Error('x'); }, c: 3 })", "{ a: 1, c: 3 }\n"},
      {"a constructor name that cannot be read",
       "console.log({ get constructor() { throw new Error('x'); }, a: 1 })", "{ a: 1 }\n"},
      {"other built-in objects", "console.log(new Uint8Array([1, 2]), new ArrayBuffer(4), new WeakMap())",
       "Uint8Array { 0: 1, 1: 2 } ArrayBuffer {} WeakMap {}\n"},
      {"59 bytes stay on one line", "console.log({ k: 'x'.repeat(56) })", "{ k: " + std::string(56, 'x') + " }\n"},
      {"60 bytes break the line", "console.log({ k: 'x'.repeat(57) })",
       "{\n  k: " + std::string(57, 'x') + "\n}\n"},
  });
}

// When the key list cannot be read, as with a throwing ownKeys or a revoked Proxy, a "[object]"
// marker is shown after the type name. When only the reads fail, each property is dropped, leaving
// "{}".
TEST(Console, ObjectsThatCannotBeReadWhole) {
  expectCases({
      {"a Proxy refusing its keys", "console.log(new Proxy({}, { ownKeys() { throw new Error('no'); } }))",
       "{ [object] }\n"},
      {"with a type name", "class T {} console.log(new Proxy(new T(), { ownKeys() { throw 1; } }))",
       "T { [object] }\n"},
      {"a revoked Proxy", "const r = Proxy.revocable({}, {}); r.revoke(); console.log(r.proxy, [r.proxy])",
       "{ [object] } [ { [object] } ]\n"},
      {"a Proxy whose every read throws", "console.log(new Proxy({ a: 1 }, { get() { throw 1; } }))", "{}\n"},
      {"a prototype chain looping through a Proxy: reads that go round it fail",
       "const t = { a: 1 }; const p = new Proxy(t, {}); Object.setPrototypeOf(t, p);"
       " const m = new Map([[1, 2]]); Object.setPrototypeOf(m, new Proxy(m, {})); console.log(p, [t], m)",
       "{ a: 1 } [ { a: 1 } ] Map(0) {}\n"},
  });
}

// Only the first 10 entries are listed: 12 entries give 10 and "... 2 more". Maps and Sets never
// break across lines, even at 80+ bytes. The count and entries come from the real collection, not
// from overridable prototype methods.
TEST(Console, PrintsMapsAndSets) {
  expectCases({
      {"a Map", "console.log(new Map([['a', 1]]), new Map())", "Map(1) { a => 1 } Map(0) {}\n"},
      {"a Set", "console.log(new Set([1, 'x']), new Set())", "Set(2) { 1, x } Set(0) {}\n"},
      {"the first 10 entries and a count of the rest",
       "console.log(new Map(Array.from({ length: 12 }, (_, i) => [i, i * i])))",
       "Map(12) { 0 => 0, 1 => 1, 2 => 4, 3 => 9, 4 => 16, 5 => 25, 6 => 36, 7 => 49, 8 => 64, 9 => 81, "
       "... 2 more }\n"},
      {"a Set of 11", "console.log(new Set('abcdefghijk'))", "Set(11) { a, b, c, d, e, f, g, h, i, j, ... 1 more }\n"},
      {"always on one line", "console.log(new Set(['a'.repeat(40), 'b'.repeat(40)]))",
       "Set(2) { " + std::string(40, 'a') + ", " + std::string(40, 'b') + " }\n"},
      {"a subclass prints as its kind", "class Registry extends Map {} console.log(new Registry([[1, { a: [1, 2] }]]))",
       "Map(1) { 1 => { a: [ 1, 2 ] } }\n"},
      {"real entries whatever the script does to the prototype",
       "Map.prototype.entries = function* () { yield [9, 9]; }; Map.prototype.forEach = null;"
       " console.log(new Map([[1, 2]]))",
       "Map(1) { 1 => 2 }\n"},
      {"entries keep the indentation they are printed at",
       "console.log({ m: new Map([['k', { list: ['a'.repeat(30), 'b'.repeat(30)] }]]) })",
       "{\n  m: Map(1) { k => {\n    list: [\n      " + std::string(30, 'a') + ",\n      " + std::string(30, 'b') +
           "\n    ]\n  } }\n}\n"},
  });
}

// Containers five levels below the root print in full. A sixth level is replaced by [Array] for
// arrays and [Object] for everything else, including functions, errors, Maps and Dates. Past the
// limit, strings are no longer cut and BigInts lose their n.
TEST(Console, StopsFiveLevelsBelowTheRoot) {
  expectCases({
      {"an object", "console.log({ a: { b: { c: { d: { e: {} } } } } })",
       "{ a: { b: { c: { d: { e: [Object] } } } } }\n"},
      {"an array", "console.log({ a: { b: { c: { d: { e: [1] } } } } })",
       "{ a: { b: { c: { d: { e: [Array] } } } } }\n"},
      {"functions, errors, Maps", "console.log([[[[[() => 1, new Error('x'), new Map(), new Date(0)]]]]])",
       "[ [ [ [ [ [Object], [Object], [Object], [Object] ] ] ] ] ]\n"},
      {"a Map counts as a level", "console.log(new Map([[1, [[[{ a: 1 }, [{ b: 1 }]]]]]]))",
       "Map(1) { 1 => [ [ [ { a: 1 }, [ [Object] ] ] ] ] }\n"},
      {"plain text past the limit: a string whole, a BigInt without n, a symbol",
       "console.log([[[[['x'.repeat(10001), 5n, Symbol('s'), null]]]]])",
       "[\n  [\n    [\n      [\n        [\n          " + std::string(10001, 'x') + ",\n          5,\n          Symbol(s),\n"
       "          null\n        ]\n      ]\n    ]\n  ]\n]\n"},
  });
}

// Only an object already on the current path prints as [Circular]. The same object reached along
// two separate branches, or passed as two arguments, prints in full each time.
TEST(Console, CircularAndSharedReferences) {
  expectCases({
      {"an object referring to itself", "const o = { n: 1 }; o.self = o; console.log(o)",
       "{ n: 1, self: [Circular] }\n"},
      {"through an array and a Map",
       "const a = [1]; a.push(a); const m = new Map(); m.set('me', m); console.log(a, m)",
       "[ 1, [Circular] ] Map(1) { me => [Circular] }\n"},
      {"a cycle further down", "const o = { inner: { list: [] } }; o.inner.list.push(o); console.log(o)",
       "{ inner: { list: [ [Circular] ] } }\n"},
      {"a shared object prints in full each time", "const s = { v: 1 }; console.log({ a: s, b: [s] })",
       "{ a: { v: 1 }, b: [ { v: 1 } ] }\n"},
      {"arguments do not share what they have seen", "const s = { v: 1 }; console.log(s, s)",
       "{ v: 1 } { v: 1 }\n"},
  });
}

// Items of a multi-line block are indented two blanks per level, while an inner container short
// enough stays on one line, as with point: { x: 1 }.
TEST(Console, MultiLineBlocksIndentTheirItems) {
  const std::string a(30, 'a'), b(30, 'b');
  expectCases({
      {"nested containers",
       "console.log({ list: ['a'.repeat(30), 'b'.repeat(30)], point: { x: 1 } })",
       "{\n  list: [\n    " + a + ",\n    " + b + "\n  ],\n  point: { x: 1 }\n}\n"},
      {"an array of objects",
       "class P { constructor(s) { this.s = s; } } console.log([new P('a'.repeat(30)), new P('b'.repeat(30))])",
       "[\n  P { s: " + a + " },\n  P { s: " + b + " }\n]\n"},
  });
}

TEST(Console, AGetterLoggingItsOwnObjectEndsWithTheEngineStack) {
  // Every read logs the object again, until the engine's stack limit makes
  // the innermost read fail; that property is left out and the rest unwind.
  ProgramExit r = run("const o = { get self() { console.log(o); return 1; } }; console.log(o)");
  // The run must still succeed: the failure of the innermost read is absorbed by leaving the
  // property out, not raised to the script.
  EXPECT_EQ(r.status, 0) << r.err;
  // The first line written comes from the deepest call, whose read of self failed and so printed
  // "{}". The next call out got 1 back from it.
  EXPECT_THAT(r.out, StartsWith("{}\n{ self: 1 }\n"));
  // The outermost call finishes last, so its complete line ends the output.
  EXPECT_THAT(r.out, EndsWith("{ self: 1 }\n"));
  EXPECT_EQ(r.err, "");
}

// Uses the engine directly instead of sync-run, so the sink itself can be watched: a multi-line
// value and the following argument must arrive in a single call, with the trailing line feed and
// the right stream tag.
TEST(Console, HandsEachLineToTheSinkWhole) {
  // ASSERT rather than EXPECT, because each later step dereferences these results.
  auto runtime = engine::Runtime::create();
  ASSERT_THAT(runtime, Succeeded());
  auto context = engine::Context::create(**runtime);
  ASSERT_THAT(context, Succeeded());
  std::vector<std::pair<platform::StandardStream, std::string>> lines;
  // Copies each view into an owned string, so the vector keeps its own text after the sink call
  // returns.
  ASSERT_THAT(Console(**context, [&](platform::StandardStream stream, std::string_view line) {
                lines.emplace_back(stream, std::string(line));
              }),
              Succeeded());
  ASSERT_THAT((*context)->evalScript("console.log({ a: ['x'.repeat(40), 'y'.repeat(40)] }, 2); console.error()",
                                     "script.js"),
              Succeeded());
  const std::string x(40, 'x'), y(40, 'y');
  // The first element is the whole four-line value plus " 2" as one entry. An empty console.error
  // still sends a lone line feed, tagged as the error stream.
  EXPECT_THAT(lines, ElementsAre(Pair(platform::StandardStream::Output,
                                      "{\n  a: [\n    " + x + ",\n    " + y + "\n  ]\n} 2\n"),
                                 Pair(platform::StandardStream::Error, "\n")));
}

}  // namespace
}  // namespace rix::sync::worker::global
