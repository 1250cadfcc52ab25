// Values built from the input bytes (nested arrays, objects, Maps and Sets,
// long strings, shared references and cycles, getters that throw, Proxies)
// read as plain data by a host function and logged through console.log.
// Neither may crash; the inspector must stay within the depth limit, and
// console.log must not throw: nothing a value does while it is read may end
// the call.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "worker/engine/engine.h"
#include "worker/global/console.h"

namespace {

using namespace rix::sync::worker;

constexpr int kMaxNesting = 8;
constexpr int kMaxVariables = 6;
// Each reference to an earlier value can double what is printed; a few keep
// one input's output small.
constexpr int kMaxReferences = 10;

// Links leave typed arrays alone (storing an object there converts it to a
// number, running the script's own joins over whatever it holds), and
// lengths lie only to the inspector, so that the script's own array
// methods never walk a billion elements.
constexpr std::string_view kPrelude = R"js(
let lying = false;
const link = (a, b, k) => {
  if (ArrayBuffer.isView(a)) return;
  if (a instanceof Map) a.set(k, b);
  else if (a instanceof Set) a.add(b);
  else if (Array.isArray(a)) a.push(b);
  else if (a !== null && typeof a === 'object') a[k] = b;
};
let consoleThrew = null;
)js";

constexpr std::array<std::string_view, 10> kNumbers = {"0", "-0", "1.5", "NaN", "Infinity", "-1e21",
                                                      "2 ** 53", "0.1", "-7", "1e-7"};
// Keys in object literals; a computed __proto__ is an own property, and may
// appear twice.
constexpr std::array<std::string_view, 10> kKeys = {"'a'", "'b'", "'constructor'", "['__proto__']", "0",
                                                   "10", "'two words'", "'length'", "'name'", "'size'"};
// Keys that links assign. Not __proto__: a prototype chain that loops
// through a Proxy sends the script's own instanceof round it for ever.
constexpr std::array<std::string_view, 9> kLinkKeys = {"'a'", "'b'", "'constructor'", "0", "10",
                                                      "'two words'", "'length'", "'name'", "'size'"};
constexpr std::array<std::string_view, 5> kUnits = {"x", "é", "😀", "\\n", "ab"};

class ScriptBuilder {
 public:
  ScriptBuilder(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  std::string build() {
    std::string script(kPrelude);
    script += "{\n";
    const int count = 1 + next() % kMaxVariables;
    for (; variables_ < count; ++variables_) {
      script += fmt::format("const v{} = {};\n", variables_, value(0));
    }
    // Links made after the values exist: cycles and sharing.
    while (more() && references_ < kMaxReferences) {
      ++references_;
      const int from = next() % variables_, to = next() % variables_;
      script += fmt::format("try {{ link(v{}, v{}, {}); }} catch {{}}\n", from, to, pick(kLinkKeys));
    }
    // The same values read as a host function's plain-data arguments;
    // reading may throw, but must not crash.
    script += "try { plainData(";
    for (int i = 0; i < variables_; ++i) script += fmt::format("{}v{}", i ? ", " : "", i);
    script += "); } catch {}\n";
    script += "lying = true;\ntry { console.log(";
    for (int i = 0; i < variables_; ++i) script += fmt::format("{}v{}", i ? ", " : "", i);
    script += "); } catch (e) { consoleThrew = String(e); }\n}\n consoleThrew";
    return script;
  }

 private:
  bool more() const { return pos_ < size_; }
  uint8_t next() { return more() ? data_[pos_++] : 0; }
  template <size_t N>
  std::string_view pick(const std::array<std::string_view, N>& table) {
    return table[next() % N];
  }
  std::string key() { return std::string(pick(kKeys)); }

  std::string shortString() {
    std::string out = "'";
    for (int n = next() % 12; n > 0; --n) {
      const uint8_t c = next();
      if (c < 0x60) {
        const char ch = static_cast<char>(0x20 + c % 0x5f);
        if (ch == '\'' || ch == '\\') out += '\\';
        out += ch;
      } else {
        // Any UTF-16 unit, lone surrogates too.
        out += fmt::format("\\u{:04x}", (c * 0x101u + next()) & 0xffffu);
      }
    }
    return out + "'";
  }

  std::string children(int depth, int max) {
    std::string out;
    for (int n = next() % max, i = 0; i < n; ++i) {
      if (i) out += ", ";
      out += value(depth + 1);
    }
    return out;
  }

  std::string value(int depth) {
    if (!more() || depth > kMaxNesting) return "null";
    switch (next() % 20) {
      case 0:
        return std::to_string(static_cast<int8_t>(next()));
      case 1:
        return std::string(pick(kNumbers));
      case 2:
        return shortString();
      case 3: {
        // Around the 10000-byte limit, or well past it.
        const std::string_view unit = pick(kUnits);
        const unsigned n = next() % 2 ? 4990 + next() % 30 : 9980 + next() % 40;
        return fmt::format("'{}'.repeat({})", unit, n);
      }
      case 4:
        return "[" + children(depth, 7) + (next() % 4 == 0 ? ", , " : "") + "]";
      case 5: {
        const unsigned length = next() * 2u;
        return fmt::format("Array.from({{ length: {} }}, (_, i) => {})", length, next() % 2 ? "i" : "({ i })");
      }
      case 6: {
        std::string out = "{ ";
        for (int n = next() % 6, i = 0; i < n; ++i) {
          out += key();
          out += ": " + value(depth + 1) + ", ";
        }
        return out + "}";
      }
      case 7: {
        std::string out = "new Map([";
        for (int n = next() % 14, i = 0; i < n; ++i) {
          const std::string k = next() % 2 ? std::to_string(i) : value(depth + 1);
          out += fmt::format("[{}, {}], ", k, value(depth + 1));
        }
        return out + "])";
      }
      case 8:
        return "new Set([" + children(depth, 14) + "])";
      case 9: {
        // Below 2 ** 63 in magnitude: QuickJS 2025-04-26 writes a BigInt
        // whose top limb is zero (10n ** 19n, 2n ** 63n) through clz(0),
        // which clang builds turn into an absurd allocation.
        const int base = static_cast<int8_t>(next());
        return fmt::format("(({}n) ** {}n)", base, next() % 9);
      }
      case 10:
        return std::string(pick(std::array<std::string_view, 4>{"null", "undefined", "true", "false"}));
      case 11:
        if (variables_ > 0 && references_ < kMaxReferences) {
          ++references_;
          return fmt::format("v{}", next() % variables_);
        }
        return "undefined";
      case 12:
        return next() % 4 ? fmt::format("new Date({}e9)", static_cast<int8_t>(next())) : "new Date(NaN)";
      case 13: {
        const std::string_view type = pick(std::array<std::string_view, 3>{"Error", "TypeError", "RangeError"});
        return fmt::format("new {}({})", type, shortString());
      }
      case 14:
        return std::string(pick(std::array<std::string_view, 4>{"function named() {}", "() => 0", "class Point {}",
                                                                "async function* gen() {}"}));
      case 15:
        return next() % 2 ? "Symbol(" + shortString() + ")" : "Symbol()";
      case 16:
        return fmt::format("Object.assign(new (class Point {{}})(), {{ x: {} }})", value(depth + 1));
      case 17:
        return hostile(depth);
      case 18: {
        const int n = next() % 40;
        return std::string(n, '[') + value(depth + 1) + std::string(n, ']');
      }
      default:
        return fmt::format("Object.defineProperty(new {}, 'size', {{ value: {} }})",
                           next() % 2 ? "Map([[1, 2]])" : "Set([1])", pick(kNumbers));
    }
  }

  // Values that fight back while they are read.
  std::string hostile(int depth) {
    switch (next() % 9) {
      case 0:
        return fmt::format("{{ get a() {{ throw new Error('x'); }}, b: {} }}", value(depth + 1));
      case 1:
        return fmt::format("new Proxy({{ x: {} }}, {{ ownKeys() {{ throw 1; }} }})", value(depth + 1));
      case 2:
        return "(() => { const r = Proxy.revocable({}, {}); r.revoke(); return r.proxy; })()";
      case 3:
        return fmt::format("new Proxy([{}], {{ get(t, k) {{ return k === 'length' && lying ? 1e9 : t[k]; }} }})",
                           value(depth + 1));
      case 4:
        if (reentrant_) return "null";
        // At most one: two such getters on one object would each log it
        // again, and the calls would grow exponentially.
        reentrant_ = true;
        return "{ get me() { console.log(this); return 1; } }";
      case 5:
        return fmt::format("Object.defineProperty({{}}, 'hidden', {{ value: {} }})", value(depth + 1));
      case 6:
        return fmt::format("Object.assign(Object.create(null), {{ a: {} }})", value(depth + 1));
      case 7:
        return fmt::format("new Uint8Array({})", next());
      default: {
        const std::string description = shortString();
        return fmt::format("{{ [Symbol({})]: {} }}", description, value(depth + 1));
      }
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int variables_ = 0;
  int references_ = 0;
  bool reentrant_ = false;
};

}  // namespace

// A getter that logs its own object recurses down to the engine's stack
// limit; with fake stack frames for use-after-return checks every level of
// that costs page faults, and one input takes tens of seconds.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto runtime = engine::Runtime::create();
  if (!runtime) __builtin_trap();
  auto context = engine::Context::create(**runtime);
  if (!context) __builtin_trap();
  size_t written = 0;
  auto status = global::Console(**context, [&written](rix::platform::StandardStream, std::string_view line) {
    if (line.empty() || line.back() != '\n') __builtin_trap();  // every call hands over one whole line
    written += line.size();
  });
  if (!status) __builtin_trap();
  // What decodes converts back.
  status = (*context)->defineFunction("plainData", [](engine::Context& ctx, const engine::Args& args) {
    for (JSValueConst v : args.all()) {
      auto decoded = engine::fromValue<engine::HostValue>(ctx, v);
      if (!decoded) return rix::Result<engine::Value>(std::unexpected(decoded.error()));
      if (!ctx.toValue(*decoded)) __builtin_trap();
    }
    return rix::Result<engine::Value>(ctx.undefined());
  });
  if (!status) __builtin_trap();

  const std::string script = ScriptBuilder(data, size).build();
  auto threw = (*context)->evalScript(script, "fuzz.js");
  // A script that fails while it builds its values is of no interest; one
  // that got to console.log must not have seen it throw.
  if (threw && !JS_IsNull(threw->get())) {
    auto message = (*context)->toString(threw->get());
    fmt::print(stderr, "console.log threw: {}\n--- script ---\n{}\n", message.value_or("?"), script);
    __builtin_trap();
  }
  return written == SIZE_MAX;
}
