// rixreg: reads and changes the registry of the Linux build the way the
// Windows reg tool does, plus the deny list that produces access denied.
//
//   rixreg query  KEY [/v NAME | /ve] [/s]
//   rixreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   rixreg delete KEY [/v NAME | /ve] /f
//   rixreg deny   KEY read|write|both
//   rixreg allow  KEY
//
// KEY is a registry path (HKCU\Software\X; slashes work as well). Exit
// status 0 on success, 1 with a message on standard error otherwise.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/registry/path.h"
#include "common/text/text.h"
#include "data.h"
#include "platform/posix/registry_directory.h"
#include "platform/registry_store.h"

namespace rix::tools::rixreg {
namespace {

using platform::RegistryHive;
using platform::RegistryKey;
using platform::RegistryStore;
namespace regaccess = platform::regaccess;

// Printed whole by run when the last argument asks for help. That check runs before any parsing,
// so a help request prints usage and exits 0 even when the rest of the command line is invalid.
constexpr std::string_view kUsage = R"(rixreg: the registry of the Linux build, used the way reg.exe is.

  rixreg query  KEY [/v NAME | /ve] [/s]
  rixreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
  rixreg delete KEY [/v NAME | /ve] /f
  rixreg deny   KEY read|write|both
  rixreg allow  KEY

  KEY    ROOT\SubKey, ROOT one of HKLM, HKCU, HKCR, HKU, HKCC or their long
         names; forward slashes separate as well
  /v     the value NAME;  /ve  the default (unnamed) value
  /s     query: every key below KEY as well
  /t     REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD,
         REG_BINARY or REG_NONE
  /d     the data: REG_MULTI_SZ items separated by \0; REG_DWORD and REG_QWORD
         decimal or 0x hex; REG_BINARY and REG_NONE hex digits (e.g. DEADBEEF)
  /f     add: overwrite without asking; delete: required (deleting a key
         deletes everything below it)
  deny   refuse reading, writing or both on KEY and below, to every user
  allow  remove KEY's deny-list entry

The registry lives in RIX_REGISTRY_DIR when that is set.
)";

// The reg tool's fixed text. fromError gives it for every not-found error in place of that error's
// own message. The query paths also return it directly when a named value is absent or /s finds no
// match.
constexpr std::string_view kNotFound = "The system was unable to find the specified registry key or value.";

// Filled by parseArgs. For value, nullopt means neither /v nor /ve was given, and "" means the
// default value. Positional holds the words that are not options. Only deny accepts one (its
// mode); every other operation must have none.
struct Args {
  std::string op;
  std::string key;
  std::optional<std::string> value;  // "" for /ve
  bool recurse = false;
  std::optional<std::string> type;
  std::optional<std::string> data;
  bool force = false;
  std::vector<std::string> positional;
};

// When usage is true, fail adds a line pointing at the help for the operation.
struct Failure {
  std::string message;
  bool usage = false;
};

// Prints "ERROR: message" to standard error. With usage set, it also prints a hint naming the
// operation: op "add" gives Type "rixreg add /?" for usage., and an empty op gives plain "rixreg
// /?". It returns 1, which callers pass on as the exit status.
int fail(const Failure& f, std::string_view op) {
  std::fprintf(stderr, "ERROR: %s\n", f.message.c_str());
  if (f.usage) {
    std::string command = op.empty() ? std::string("rixreg") : fmt::format("rixreg {}", op);
    std::fprintf(stderr, "Type \"%s /?\" for usage.\n", command.c_str());
  }
  return 1;
}

// Maps an error to a Failure without a usage hint. Not-found errors are reworded to kNotFound; all
// others keep their own message.
Failure fromError(const Error& e) {
  if (common::errors::isNotFound(e)) return Failure{std::string(kNotFound)};
  return Failure{e.message()};
}

// Either prefix works, and the rest must match the whole name ignoring case. So "/V" and "-v"
// match "v", but "/ve" does not match "v".
bool isOption(std::string_view arg, std::string_view name) {
  return (arg.starts_with('/') || arg.starts_with('-')) && common::text::equalFold(arg.substr(1), name);
}

// argv[1] is the operation (lowercased) and argv[2] the key, so fewer than three arguments is a
// syntax error. Each option is accepted once and only for the operations that use it. A repeat, or
// an option belonging to another operation, falls to the last branch as a syntax error. /v and /ve
// both fill args.value, so giving both is also a syntax error. The operation itself is checked
// later by run.
std::optional<Failure> parseArgs(int argc, char** argv, Args& args) {
  const Failure syntax{"Invalid syntax.", true};
  if (argc < 3) return syntax;
  args.op = common::text::asciiLower(argv[1]);
  args.key = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Takes the following argument as the option's operand by advancing i. At the end of argv it
    // gives nullopt, which callers report as invalid syntax. The operand may itself start with '/'
    // or '-': in "/d -5" the "-5" becomes data.
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (isOption(arg, "v") && !args.value) {
      args.value = next();
      if (!args.value) return syntax;
    } else if (isOption(arg, "ve") && !args.value) {
      args.value = "";
    } else if (isOption(arg, "s") && args.op == "query" && !args.recurse) {
      args.recurse = true;
    } else if (isOption(arg, "t") && args.op == "add" && !args.type) {
      args.type = next();
      if (!args.type) return syntax;
    } else if (isOption(arg, "d") && args.op == "add" && !args.data) {
      args.data = next();
      if (!args.data) return syntax;
    } else if (isOption(arg, "f") && (args.op == "add" || args.op == "delete") && !args.force) {
      args.force = true;
    } else if (!arg.starts_with('/') && !arg.starts_with('-')) {
      args.positional.push_back(std::string(arg));
    } else {
      return syntax;
    }
  }
  // deny and allow take no /v or /ve. deny needs exactly one positional word, its mode, and every
  // other operation needs none. For example, "rixreg allow KEY read" is rejected.
  bool valueOps = args.op == "query" || args.op == "add" || args.op == "delete";
  if (!valueOps && args.value) return syntax;
  if (args.op == "deny" ? args.positional.size() != 1 : !args.positional.empty()) return syntax;
  return std::nullopt;
}

// Asks on the terminal; anything but yes cancels.
bool confirm(const std::string& question) {
  // Flushed so the prompt shows before the read blocks.
  std::printf("%s (Yes/No)? ", question.c_str());
  std::fflush(stdout);
  std::string answer;
  // At end of input it prints a newline, so the error that follows starts on its own line, and
  // counts as No.
  if (!std::getline(std::cin, answer)) {
    std::printf("\n");
    return false;
  }
  // Trimmed and lowercased, so " Yes " is accepted, but "yeah" cancels.
  std::string a = common::text::asciiLower(common::text::trimSpace(answer));
  return a == "y" || a == "yes";
}

std::string displayName(std::string_view name) { return name.empty() ? "(Default)" : std::string(name); }

// Trailing backslashes are dropped, so "Software\\" prints like "Software". An empty subPath
// prints only the hive's name.
std::string keyName(RegistryHive hive, std::string_view subPath) {
  while (subPath.ends_with('\\')) subPath.remove_suffix(1);
  if (subPath.empty()) return std::string(platform::hiveName(hive));
  return fmt::format("{}\\{}", platform::hiveName(hive), subPath);
}

// Joins a sub-key name onto its parent's path. An empty parent gives the bare name, and "A\\" with
// "B" gives "A\\B".
std::string childPath(std::string_view parent, std::string_view name) {
  while (parent.ends_with('\\')) parent.remove_suffix(1);
  return parent.empty() ? std::string(name) : fmt::format("{}\\{}", parent, name);
}

void printValue(std::string_view name, const platform::RegistryValue& v) {
  // One indented line per value: name, type name and data, separated by four spaces. The default
  // value shows as (Default).
  std::printf("    %s    %s    %s\n", displayName(name).c_str(), typeToName(v.type).c_str(), formatData(v).c_str());
}

// ---------------------------------------------------------------------------

struct KeyContents {
  // Values and the bare names of the direct sub-keys, as readKey reads them. childPath turns each
  // name into a full path.
  std::vector<platform::NamedRegistryValue> values;
  std::vector<std::string> subKeys;
};

// Opens the key with read access and returns the first error from opening, listing values or
// listing sub-keys.
Result<KeyContents> readKey(const RegistryStore& store, RegistryHive hive, const std::string& path) {
  ASSIGN_OR_RETURN(RegistryKey key, store.openKey(hive, path, regaccess::kRead));
  KeyContents out;
  ASSIGN_OR_RETURN(out.values, key.values());
  ASSIGN_OR_RETURN(out.subKeys, key.subKeyNames());
  return out;
}

// Linear search, ignoring case. The pointer points into key.values, so it is valid only while key
// lives.
const platform::NamedRegistryValue* findValue(const KeyContents& key, std::string_view name) {
  for (const auto& v : key.values) {
    if (common::text::equalFold(v.name, name)) return &v;
  }
  return nullptr;
}

// Without /s: the key's values (or the one asked for), then the names of
// its sub-keys.
std::optional<Failure> queryKey(const RegistryStore& store, const Args& args, RegistryHive hive,
                                const std::string& path) {
  Result<KeyContents> key = readKey(store, hive, path);
  if (!key) return fromError(key.error());
  if (args.value) {
    const platform::NamedRegistryValue* v = findValue(*key, *args.value);
    // A missing named value is not found. A missing default value ("" from /ve) still prints, as
    // the "(value not set)" line below.
    if (v == nullptr && !args.value->empty()) return Failure{std::string(kNotFound)};
    std::printf("\n%s\n", keyName(hive, path).c_str());
    if (v != nullptr) {
      printValue(v->name, v->value);
    } else {
      std::printf("    (Default)    REG_SZ    (value not set)\n");
    }
    std::printf("\n");
    return std::nullopt;
  }
  std::printf("\n%s\n", keyName(hive, path).c_str());
  for (const auto& v : key->values) printValue(v.name, v.value);
  // The blank line separates values from sub-keys only when the key has both.
  if (!key->values.empty() && !key->subKeys.empty()) std::printf("\n");
  for (const auto& name : key->subKeys) std::printf("%s\n", keyName(hive, childPath(path, name)).c_str());
  std::printf("\n");
  return std::nullopt;
}

// With /s: every key from here down with its values, or only the keys that
// hold the value asked for; returns the number of values shown.
Result<int> queryTree(const RegistryStore& store, const Args& args, RegistryHive hive, const std::string& path) {
  // Depth first: each key is printed before the keys below it. With /v, a key without the value
  // prints nothing, not even its name. An error in any sub-key stops the walk and drops the count,
  // though output for earlier keys has already been printed.
  ASSIGN_OR_RETURN(KeyContents key, readKey(store, hive, path));
  int shown = 0;
  if (args.value) {
    if (const platform::NamedRegistryValue* v = findValue(key, *args.value)) {
      std::printf("\n%s\n", keyName(hive, path).c_str());
      printValue(v->name, v->value);
      shown = 1;
    }
  } else {
    std::printf("\n%s\n", keyName(hive, path).c_str());
    for (const auto& v : key.values) printValue(v.name, v.value);
    shown = static_cast<int>(key.values.size());
  }
  for (const auto& name : key.subKeys) {
    ASSIGN_OR_RETURN(int below, queryTree(store, args, hive, childPath(path, name)));
    shown += below;
  }
  return shown;
}

std::optional<Failure> runQuery(const RegistryStore& store, const Args& args, const common::registry::KeyPath& key) {
  if (!args.recurse) return queryKey(store, args, key.hive, key.subPath);
  Result<int> shown = queryTree(store, args, key.hive, key.subPath);
  if (!shown) return fromError(shown.error());
  // The summary line appears only when searching for a value. Zero matches still prints it and
  // then fails with not found, so the exit status is 1.
  if (args.value) {
    std::printf("\nEnd of search: %d match(es) found.\n", *shown);
    if (*shown == 0) return Failure{std::string(kNotFound)};
  } else {
    std::printf("\n");
  }
  return std::nullopt;
}

// The type defaults to REG_SZ. /t is checked first, so a bad type name is reported even when /v is
// missing too.
std::optional<Failure> runAdd(const RegistryStore& store, const Args& args, const common::registry::KeyPath& key) {
  std::uint32_t type = platform::regtype::kSz;
  if (args.type) {
    std::optional<std::uint32_t> t = typeFromName(*args.type);
    if (!t) return Failure{fmt::format("Invalid type \"{}\".", *args.type), true};
    type = *t;
  }
  // Without /v or /ve, add only creates the key; giving /t or /d then is a syntax error.
  if (!args.value && (args.type || args.data)) return Failure{"Invalid syntax.", true};
  std::optional<platform::RegistryValue> value;
  if (args.value) {
    // A missing /d parses as empty data. Data is parsed before the key is created, so bad data
    // leaves no new key behind.
    Result<platform::RegistryValue> parsed = parseData(type, args.data.value_or(""));
    if (!parsed) return Failure{parsed.error().message()};
    value = std::move(*parsed);
  }
  // Query access is requested as well as set access because the overwrite check below reads the
  // existing value.
  Result<RegistryKey> k = store.createKey(key.hive, key.subPath, regaccess::kSetValue | regaccess::kQueryValue);
  if (!k) return fromError(k.error());
  if (value) {
    // The prompt appears only when the value already exists. With /f the existing value is not
    // even read.
    if (!args.force && k->value(*args.value) &&
        !confirm(fmt::format("Value {} exists, overwrite", displayName(*args.value)))) {
      return Failure{"The operation was canceled."};
    }
    if (Status s = k->setValue(*args.value, *value); !s) return fromError(s.error());
  }
  std::printf("The operation completed successfully.\n");
  return std::nullopt;
}

// Deletes a key and everything below it, deepest first.
Status deleteTree(const RegistryStore& store, RegistryHive hive, const std::string& path) {
  ASSIGN_OR_RETURN(RegistryKey key, store.openKey(hive, path, regaccess::kEnumerateSubKeys));
  ASSIGN_OR_RETURN(std::vector<std::string> children, key.subKeyNames());
  for (const auto& child : children) TRY(deleteTree(store, hive, childPath(path, child)));
  return store.deleteKey(hive, path);
}

std::optional<Failure> runDelete(const RegistryStore& store, const Args& args, const common::registry::KeyPath& key) {
  if (args.value) {
    // Opening first means a missing key is reported as not found before any prompt. Without /f the
    // user is asked before the value is deleted.
    Result<RegistryKey> k = store.openKey(key.hive, key.subPath, regaccess::kSetValue);
    if (!k) return fromError(k.error());
    if (!args.force && !confirm(fmt::format("Delete the registry value {}", displayName(*args.value)))) {
      return Failure{"The operation was canceled."};
    }
    if (Status s = k->deleteValue(*args.value); !s) return fromError(s.error());
  } else {
    std::string name = keyName(key.hive, key.subPath);
    // A hive itself cannot be deleted; refusing only at its root would leave
    // every key below it gone already.
    if (key.subPath.empty()) return Failure{fmt::format("The root key {} cannot be deleted.", name)};
    if (!args.force && !confirm(fmt::format("Permanently delete the registry key {}", name))) {
      return Failure{"The operation was canceled."};
    }
    if (Status s = deleteTree(store, key.hive, key.subPath); !s) return fromError(s.error());
  }
  std::printf("The operation completed successfully.\n");
  return std::nullopt;
}

std::optional<Failure> runDeny(const RegistryStore& store, const Args& args, const common::registry::KeyPath& key) {
  // Serves both deny and allow. allow leaves the denial at None and passes it to setDenial.
  platform::posix::RegistryDenial denial = platform::posix::RegistryDenial::None;
  if (args.op == "deny") {
    // The mode is compared ignoring case, so "READ" works. The error message quotes the mode as it
    // was typed.
    std::string mode = common::text::asciiLower(args.positional[0]);
    if (mode == "read") {
      denial = platform::posix::RegistryDenial::Read;
    } else if (mode == "write") {
      denial = platform::posix::RegistryDenial::Write;
    } else if (mode == "both") {
      denial = platform::posix::RegistryDenial::Both;
    } else {
      return Failure{fmt::format("Invalid deny mode \"{}\": use read, write or both.", args.positional[0]), true};
    }
  }
  if (Status s = platform::posix::setDenial(store, key.hive, key.subPath, denial); !s) return fromError(s.error());
  std::printf("The operation completed successfully.\n");
  return std::nullopt;
}

int run(int argc, char** argv) {
  // Only the last argument is checked, so "rixreg /?" and "rixreg add KEY /?" both print usage.
  if (argc >= 2 && (std::string_view(argv[argc - 1]) == "/?" || std::string_view(argv[argc - 1]) == "-?" ||
                    std::string_view(argv[argc - 1]) == "--help")) {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  Args args;
  if (std::optional<Failure> f = parseArgs(argc, argv, args)) return fail(*f, args.op);
  // The operation is checked after parsing, so an unknown operation given with a bad option is
  // reported as invalid syntax rather than as an invalid operation.
  if (args.op != "query" && args.op != "add" && args.op != "delete" && args.op != "deny" && args.op != "allow") {
    // The empty op makes the hint name plain rixreg.
    return fail(Failure{fmt::format("Invalid operation \"{}\".", argv[1]), true}, "");
  }
  Result<common::registry::KeyPath> key = common::registry::parseKeyPath(args.key);
  if (!key) return fail(Failure{key.error().message()}, args.op);

  RegistryStore store = RegistryStore::current();
  std::optional<Failure> f;
  if (args.op == "query") {
    f = runQuery(store, args, *key);
  } else if (args.op == "add") {
    f = runAdd(store, args, *key);
  } else if (args.op == "delete") {
    f = runDelete(store, args, *key);
  } else {
    // Both deny and allow reach here, because the check above has already rejected every other
    // operation.
    f = runDeny(store, args, *key);
  }
  return f ? fail(*f, args.op) : 0;
}

}  // namespace
}  // namespace rix::tools::rixreg

int main(int argc, char** argv) { return rix::tools::rixreg::run(argc, argv); }
