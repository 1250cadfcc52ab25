// The registry on this machine: one SQLite database per hive.
//
// Schema (user_version 1):
//   keys(id, parent, name, path)  path is the upper-cased full sub-path, ""
//                                 for the root (id 1); name keeps its case
//   vals(id, key, name, folded, type, data)  id orders values by creation
//   deny(path, name, mode)        mode: 1 read, 2 write, 3 both
// Every operation runs in one transaction; writers take the write lock up
// front (BEGIN IMMEDIATE) so that concurrent writers wait for each other
// through the busy timeout instead of failing on a lock upgrade.
#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "common/text/text.h"
#include "platform/environment.h"
#include "platform/posix/registry_directory.h"
#include "platform/registry_store.h"

namespace rix::platform {
namespace {

using common::errors::Kind;
using posix::RegistryDenial;

// The version kSchema writes; openConnection refuses hives with a higher user_version and
// initializes those at 0.
constexpr int kSchemaVersion = 1;
// Also bounds initSchema's WAL retry loop, which sleeps 10 ms between attempts.
constexpr int kBusyTimeoutMs = 30000;
// The root row kSchema inserts; handles on the root of a hive whose file does not exist yet also
// carry this id.
constexpr std::int64_t kRootId = 1;

// Rights that a Read denial refuses; refused() tests for any overlap, so one such bit in the
// requested access is enough.
constexpr std::uint32_t kReadRights = regaccess::kQueryValue | regaccess::kEnumerateSubKeys | regaccess::kNotify;
// Rights refused by a Write denial or by a read-only connection; a request with any of them on a
// hive's root also lets openKey create a missing hive.
constexpr std::uint32_t kWriteRights = regaccess::kSetValue | regaccess::kCreateSubKey | regaccess::kCreateLink |
                                       regaccess::kDelete | 0x00040000 /* WRITE_DAC */ |
                                       0x00080000 /* WRITE_OWNER */;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER,
  name TEXT NOT NULL,
  path TEXT NOT NULL UNIQUE);
CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, path);
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, folded));
CREATE TABLE IF NOT EXISTS deny(
  path TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  mode INTEGER NOT NULL);
INSERT OR IGNORE INTO keys(id, parent, name, path) VALUES (1, NULL, '', '');
PRAGMA user_version = 1;
)sql";

Error pathInvalidError() { return Error("The specified path is invalid.", Kind::InvalidArgument, 161); }
Error keyDeletedError() {
  return Error("Illegal operation attempted on a registry key that has been marked for deletion.", Kind::Other, 1018);
}

// File-system errors reported as access denied rather than as an I/O message, so a write-protected
// hive behaves like a denial.
bool isDenialErrno(int e) { return e == EACCES || e == EPERM || e == EROFS; }

Error errnoError(const std::filesystem::path& file, int e) {
  if (isDenialErrno(e)) return registryAccessDeniedError();
  return Error(fmt::format("{}: {}", file.string(), std::strerror(e)));
}

// A key sub-path split into its names: the form shown and the form compared.
struct KeyPath {
  std::vector<std::string> names;
  std::string display;
  std::string folded;
};

std::string fold(std::string_view name) { return common::text::toUpper(name); }

// One trailing backslash is dropped, so "A\B\" equals "A\B"; an empty path is the root with no
// names and empty display and folded forms; an empty component, as in "A\\B" or "\A", fails as an
// invalid path.
Result<KeyPath> splitKeyPath(std::string_view path) {
  KeyPath out;
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return out;
  for (auto& name : common::text::split(path, "\\")) {
    if (name.empty()) return fail(pathInvalidError());
    out.names.push_back(std::move(name));
  }
  // display rejoins the names; folded is the upper-cased form stored in keys.path and deny.path
  // and used for every comparison.
  out.display = common::text::join(out.names, "\\");
  out.folded = fold(out.display);
  return out;
}

// Adds no separator after the root, e.g. ("", "Soft") gives "Soft" and ("Soft", "X") gives
// "Soft\X".
std::string joinKeyPath(std::string_view parent, std::string_view child) {
  if (parent.empty()) return std::string(child);
  return fmt::format("{}\\{}", parent, child);
}

// Whether a deny-list entry for `entry` covers the key `path` (both folded).
bool covers(std::string_view entry, std::string_view path) {
  // An empty entry belongs to the root and covers the whole hive. The separator test lets "SOFT"
  // cover "SOFT\X" but not "SOFTWARE".
  if (entry.empty() || entry == path) return true;
  return path.size() > entry.size() && path.starts_with(entry) && path[entry.size()] == '\\';
}

// `denial` is a bit set of RegistryDenial values. Example: kQueryValue|kSetValue against denial 1
// fails the read test; against denial 0 on a read-only connection it fails the write test.
bool refused(std::uint32_t access, unsigned denial, bool readOnly) {
  if ((access & kReadRights) != 0 && (denial & static_cast<unsigned>(RegistryDenial::Read)) != 0) return true;
  if ((access & kWriteRights) != 0 && (readOnly || (denial & static_cast<unsigned>(RegistryDenial::Write)) != 0)) {
    return true;
  }
  return false;
}

// Counts the forks this process is a child of, without a system call.
std::atomic<unsigned> gForkGeneration{0};

// The atfork child handler is registered on the first call, which every Connection constructor
// makes. Connections made before any fork record 0, and a child after one fork sees 1.
unsigned forkGeneration() {
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { gForkGeneration.fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)registered;
  return gForkGeneration.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// One open hive database, shared by every handle of this process on it.

class Connection {
 public:
  Connection(sqlite3* db, std::string fileName, dev_t dev, ino_t ino)
      : db_(db), fileName_(std::move(fileName)), dev_(dev), ino_(ino), generation_(forkGeneration()) {}
  // Finalizes every cached statement first, so sqlite3_close_v2 can release the database at once
  // instead of waiting for them.
  ~Connection() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::mutex mu;  // held for the whole of each operation

  // Compares device and inode, so a hive file deleted and recreated at the same path gets a fresh
  // connection in hiveConnection.
  bool sameFile(const struct stat& st) const { return st.st_dev == dev_ && st.st_ino == ino_; }
  // SQLite connections must not cross fork(): a child opens its own.
  bool ownedByThisProcess() const { return generation_ == forkGeneration(); }
  // True when SQLite fell back to opening the file read-only, e.g. because the process may not
  // write it.
  bool readOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }
  sqlite3* db() const { return db_; }

  // The error for a failed SQLite call: denials by the file system are
  // access denied, everything else keeps SQLite's text.
  Error error(int rc) const {
    // Extended result codes keep the primary code in the low byte, e.g. any SQLITE_BUSY variant
    // masks to SQLITE_BUSY.
    int primary = rc & 0xFF;
    if (rc == SQLITE_READONLY || rc == SQLITE_READONLY_DIRECTORY || rc == SQLITE_READONLY_ROLLBACK ||
        primary == SQLITE_PERM || primary == SQLITE_AUTH) {
      return registryAccessDeniedError();
    }
    // A file that cannot be opened counts as denied when the underlying errno is EACCES, EPERM or
    // EROFS.
    if (primary == SQLITE_CANTOPEN && isDenialErrno(sqlite3_system_errno(db_))) return registryAccessDeniedError();
    // sqlite3_errmsg describes the connection's latest error, so it is used only when that error
    // is rc; otherwise the generic text for rc is used.
    const char* msg = sqlite3_errcode(db_) == rc ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    return Error(fmt::format("{}: {}", fileName_, msg));
  }

  Status exec(const char* sql) {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(error(rc));
    return {};
  }

  // Statements are cached by the address of the SQL literal, not its text, so each call site hits
  // the cache when it passes the same literal. SQLITE_PREPARE_PERSISTENT suits statements kept as
  // long as the connection.
  Result<sqlite3_stmt*> prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) return fail(error(rc));
    statements_.emplace(sql, stmt);
    return stmt;
  }

 private:
  sqlite3* db_;
  std::string fileName_;
  dev_t dev_;
  ino_t ino_;
  unsigned generation_;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;  // keyed by the SQL literal
};

// A prepared statement in use; reset when it goes.
class Query {
 public:
  // The connection is kept only to turn step failures into errors.
  Query(Connection& conn, sqlite3_stmt* stmt) : conn_(&conn), stmt_(stmt) {}
  Query(Query&& other) noexcept : conn_(other.conn_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Query& operator=(Query&&) = delete;
  // Resetting ends the statement's pass over its rows so the cached statement can run again;
  // clearing keeps old bound values out of its next use.
  ~Query() {
    if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }

  Query& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Query& bind(int i, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, since the string_view need not outlive the
    // bind.
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Query& bindBlob(int i, const std::vector<std::uint8_t>& data) {
    // A null pointer would bind NULL; an empty value is an empty blob.
    static const std::uint8_t kEmpty = 0;
    sqlite3_bind_blob(stmt_, i, data.empty() ? &kEmpty : data.data(), static_cast<int>(data.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }

  // True with a row, false when done.
  [[nodiscard]] Result<bool> step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(conn_->error(rc));
  }
  // One step with the row flag discarded; meant for statements that return no rows.
  [[nodiscard]] Status run() {
    TRY(step());
    return {};
  }

  std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  // Copies by byte count rather than up to a terminator, and reads NULL as an empty string.
  std::string text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p == nullptr ? std::string() : std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
  }
  std::vector<std::uint8_t> blob(int col) const {
    // A NULL column and a zero-length blob both read as an empty vector.
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
    return p == nullptr ? std::vector<std::uint8_t>()
                        : std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(stmt_, col));
  }

 private:
  Connection* conn_;
  sqlite3_stmt* stmt_;
};

// Each literal has one cached statement, and it is reset when its Query goes, so a literal should
// have only one live Query at a time.
Result<Query> query(Connection& conn, const char* sql) {
  ASSIGN_OR_RETURN(sqlite3_stmt * stmt, conn.prepare(sql));
  return Query(conn, stmt);
}

// One transaction; rolled back unless committed.
class Transaction {
 public:
  // A write transaction locks the database at once. A read transaction gives the queries that
  // follow one consistent snapshot.
  [[nodiscard]] static Result<Transaction> begin(Connection& conn, bool write) {
    TRY(run(conn, write ? "BEGIN IMMEDIATE" : "BEGIN"));
    return Transaction(conn);
  }
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() {
    if (conn_ != nullptr) rollback(*conn_);
  }
  // After commit the destructor does nothing. A failed COMMIT, e.g. on busy, is rolled back here
  // so the connection does not stay inside a transaction.
  [[nodiscard]] Status commit() {
    Connection* conn = std::exchange(conn_, nullptr);
    Status s = run(*conn, "COMMIT");
    if (!s) rollback(*conn);
    return s;
  }

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  // Prepared once per connection: these run around every operation.
  static Status run(Connection& conn, const char* sql) {
    ASSIGN_OR_RETURN(Query q, query(conn, sql));
    return q.run();
  }
  // Runs only while a transaction is open (autocommit off). If the cached ROLLBACK statement
  // fails, it is tried once more through sqlite3_exec.
  static void rollback(Connection& conn) {
    if (sqlite3_get_autocommit(conn.db()) == 0 && !run(conn, "ROLLBACK")) {
      sqlite3_exec(conn.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  Connection* conn_;
};

// No row reads as 0, the version of a database without a schema.
Result<int> userVersion(Connection& conn) {
  ASSIGN_OR_RETURN(Query q, query(conn, "PRAGMA user_version"));
  ASSIGN_OR_RETURN(bool row, q.step());
  return row ? static_cast<int>(q.integer(0)) : 0;
}

Status initSchema(Connection& conn) {
  // Switching to WAL needs the database to itself; a concurrent creator may
  // hold it briefly, and the busy handler does not cover this pragma.
  for (int attempt = 0;; ++attempt) {
    int rc = sqlite3_exec(conn.db(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) break;
    // Any error other than busy fails at once; busy is retried up to kBusyTimeoutMs / 10 = 3000
    // times.
    if ((rc & 0xFF) != SQLITE_BUSY || attempt >= kBusyTimeoutMs / 10) return fail(conn.error(rc));
    sqlite3_sleep(10);
  }
  ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(conn, true));
  // The version is read again under the write lock, so when two processes initialize the same hive
  // only the first runs kSchema; its IF NOT EXISTS clauses would also tolerate a second run.
  ASSIGN_OR_RETURN(int version, userVersion(conn));
  if (version == 0) TRY(conn.exec(kSchema));
  return tx.commit();
}

// Where a hive lives, and the modes given to its directory and file when they are created.
struct HiveLocation {
  std::filesystem::path file;
  mode_t dirMode;
  mode_t fileMode;
};

// Opens the database of an existing hive file. Null when the file is not
// yet a registry hive and this process cannot make it one.
Result<std::shared_ptr<Connection>> openConnection(const HiveLocation& where, const struct stat& st) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file fails; createHiveFile makes it beforehand. NOMUTEX
  // relies on Connection::mu to serialize each connection.
  int rc = sqlite3_open_v2(where.file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Built before rc is checked, so its destructor closes the handle that sqlite3_open_v2 returns
  // even on failure, and error() can read that handle's message.
  auto conn = std::make_shared<Connection>(db, where.file.filename().string(), st.st_dev, st.st_ino);
  if (rc != SQLITE_OK) return fail(conn->error(rc));
  // Extended codes let error() tell apart cases such as SQLITE_READONLY_DIRECTORY.
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (!conn->readOnly()) {
    // Keep the -wal and -shm files when the last writer closes, so that
    // users who may only read the hive can still open it.
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  }
  // A persistent WAL keeps its largest size unless told otherwise.
  TRY(conn->exec("PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=1048576"));
  ASSIGN_OR_RETURN(int version, userVersion(*conn));
  if (version > kSchemaVersion) {
    return fail(Error(fmt::format("{}: registry hive format {} is newer than this program reads",
                                  where.file.filename().string(), version)));
  }
  // Version 0 means an empty or uninitialized file; a read-only one yields null, which callers
  // treat like a missing hive.
  if (version == 0) {
    if (conn->readOnly()) return std::shared_ptr<Connection>();
    TRY(initSchema(*conn));
  }
  return conn;
}

// Modes are set only on the leaf directory, and only when this call creates it; any parents
// created along the way keep umask modes.
Status createHiveFile(const HiveLocation& where) {
  std::filesystem::path dir = where.file.parent_path();
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(errnoError(dir, ec.value()));
    if (::chmod(dir.c_str(), where.dirMode) != 0) return fail(errnoError(dir, errno));
  }
  // O_EXCL lets exactly one process create the file; the others see EEXIST.
  int fd = ::open(where.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, where.fileMode);
  if (fd < 0) {
    if (errno == EEXIST) return {};  // another process made it first
    return fail(errnoError(where.file, errno));
  }
  ::fchmod(fd, where.fileMode);  // whatever the umask says
  ::close(fd);
  return {};
}

// The connection for a hive file, shared within the process and reopened
// when the file is replaced. With `create`, a missing hive is created;
// without, a missing hive gives null.
Result<std::shared_ptr<Connection>> hiveConnection(const HiveLocation& where, bool create) {
  // One connection per hive file for the whole process, guarded by cacheMu; each connection's own
  // mu then serializes the operations on it.
  static std::mutex cacheMu;
  static std::map<std::string, std::shared_ptr<Connection>> cache;
  // userRegistryDir returns an empty path when no home is found, leaving a user hive's path with
  // no directory.
  if (where.file.parent_path().empty()) {
    return fail(Error("registry: cannot find the user's home directory for the registry"));
  }
  std::lock_guard<std::mutex> lock(cacheMu);
  // Checking the first entry is enough: every entry was created in this process's generation, or
  // the cache was cleared after an earlier fork.
  if (!cache.empty() && !cache.begin()->second->ownedByThisProcess()) {
    // A forked child: the parent's connections are neither used nor closed.
    for (auto& [file, conn] : cache) new std::shared_ptr<Connection>(std::move(conn));
    cache.clear();
  }
  const std::string key = where.file.string();
  struct stat st {};
  // A missing file drops any cached connection. ENOENT and ENOTDIR mean the hive is absent; other
  // errors, such as EACCES, are reported.
  if (::stat(where.file.c_str(), &st) != 0) {
    int e = errno;
    cache.erase(key);
    if (e != ENOENT && e != ENOTDIR) return fail(errnoError(where.file, e));
    if (!create) return std::shared_ptr<Connection>();
    TRY(createHiveFile(where));
    if (::stat(where.file.c_str(), &st) != 0) return fail(errnoError(where.file, errno));
  }
  auto it = cache.find(key);
  // The cached connection is reused only for the same inode. A replaced file gets a new
  // connection, while existing handles keep the old one alive through their shared_ptr.
  if (it != cache.end() && it->second->sameFile(st)) return it->second;
  ASSIGN_OR_RETURN(std::shared_ptr<Connection> conn, openConnection(where, st));
  if (conn) {
    cache[key] = conn;
  } else {
    cache.erase(key);
  }
  return conn;
}

// ---------------------------------------------------------------------------
// Queries on one connection; the caller holds the connection's lock.

Result<std::optional<std::int64_t>> findKey(Connection& conn, std::string_view folded) {
  // keys.path is UNIQUE, so there is at most one row.
  ASSIGN_OR_RETURN(Query q, query(conn, "SELECT id FROM keys WHERE path = ?1"));
  q.bind(1, folded);
  ASSIGN_OR_RETURN(bool row, q.step());
  if (!row) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(q.integer(0));
}

Result<bool> keyAlive(Connection& conn, std::int64_t id) {
  ASSIGN_OR_RETURN(Query q, query(conn, "SELECT 1 FROM keys WHERE id = ?1"));
  q.bind(1, id);
  return q.step();
}

// The union of the deny-list entries that cover a key.
Result<unsigned> denialOf(Connection& conn, std::string_view folded) {
  // Reads the whole deny list and tests coverage in C++. Example: entries "" with mode 1 and "A"
  // with mode 2 give 3 for key "A\B".
  ASSIGN_OR_RETURN(Query q, query(conn, "SELECT path, mode FROM deny"));
  unsigned mode = 0;
  while (true) {
    ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) break;
    if (covers(q.text(0), folded)) mode |= static_cast<unsigned>(q.integer(1));
  }
  return mode;
}

// Checks the deny list and the connection's read-only state only; the rights requested at open are
// checked separately by needs().
Status checkAccess(Connection& conn, std::string_view folded, std::uint32_t access) {
  ASSIGN_OR_RETURN(unsigned denial, denialOf(conn, folded));
  if (refused(access, denial, conn.readOnly())) return fail(registryAccessDeniedError());
  return {};
}

// Deletes a key without sub-keys, with its values.
Status deleteKeyIn(Connection& conn, const KeyPath& path) {
  if (path.names.empty()) return fail(registryAccessDeniedError());  // a hive's root stays
  {
    // A read pass first reports not-found and denials without taking the write lock. The key is
    // then looked up again under the write lock, since it may have changed in between.
    ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(conn, false));
    ASSIGN_OR_RETURN(std::optional<std::int64_t> id, findKey(conn, path.folded));
    if (!id) return fail(registryNotFoundError());
    TRY(checkAccess(conn, path.folded, regaccess::kDelete));
  }
  ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(conn, true));
  ASSIGN_OR_RETURN(std::optional<std::int64_t> id, findKey(conn, path.folded));
  if (!id) return fail(registryNotFoundError());
  {
    ASSIGN_OR_RETURN(Query q, query(conn, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1"));
    q.bind(1, *id);
    ASSIGN_OR_RETURN(bool hasChildren, q.step());
    // A key with sub-keys is refused as access denied, not deleted recursively.
    if (hasChildren) return fail(registryAccessDeniedError());
  }
  {
    // Values go first, then the key row, both in the write transaction, so a failure leaves both
    // in place.
    ASSIGN_OR_RETURN(Query q, query(conn, "DELETE FROM vals WHERE key = ?1"));
    TRY(q.bind(1, *id).run());
  }
  {
    ASSIGN_OR_RETURN(Query q, query(conn, "DELETE FROM keys WHERE id = ?1"));
    TRY(q.bind(1, *id).run());
  }
  return tx.commit();
}

}  // namespace

// ---------------------------------------------------------------------------

struct RegistryKey::State {
  RegistryHive hive;
  std::string path;
  // Upper-cased path used for deny-list checks.
  std::string folded;
  // The rights requested at open; needs() checks each operation against them.
  std::uint32_t access;
  std::shared_ptr<Connection> conn;  // null: the root of a hive that does not exist yet
  // The key's row id at open time; operations that find nothing check it still exists, to detect
  // deletion behind the handle.
  std::int64_t id;
};

namespace {

RegistryKey makeKey(RegistryHive hive, const KeyPath& path, std::uint32_t access, std::shared_ptr<Connection> conn,
                    std::int64_t id) {
  return RegistryKey(std::make_shared<const RegistryKey::State>(
      RegistryKey::State{hive, path.display, path.folded, access, std::move(conn), id}));
}

// Checks only the rights requested at open; the deny list was applied when the handle was made.
Status needs(const RegistryKey::State& s, std::uint32_t right) {
  if ((s.access & right) == 0) return fail(registryAccessDeniedError());
  return {};
}

// After a lookup found nothing: the key may have gone behind the handle.
Status checkAlive(Connection& conn, std::int64_t id) {
  ASSIGN_OR_RETURN(bool alive, keyAlive(conn, id));
  if (!alive) return fail(keyDeletedError());
  return {};
}

// Machine hives get 0755 directories and 0644 files; user hives, and every hive in a shared
// directory, get 0700 and 0600.
HiveLocation locate(const RegistryStore& store, RegistryHive hive) {
  bool machine = !store.location().shared && hive != RegistryHive::CurrentUser && hive != RegistryHive::ClassesRoot;
  return HiveLocation{posix::hiveFile(store, hive), static_cast<mode_t>(machine ? 0755 : 0700),
                      static_cast<mode_t>(machine ? 0644 : 0600)};
}

std::filesystem::path userRegistryDir() {
  // Only absolute values count: a relative XDG_DATA_HOME is skipped for HOME, and a relative or
  // missing HOME for the password database.
  if (auto xdg = Getenv("XDG_DATA_HOME"); xdg && xdg->starts_with('/')) {
    return std::filesystem::path(*xdg) / "rix" / "registry";
  }
  std::optional<std::string> home = Getenv("HOME");
  if (!home || !home->starts_with('/')) {
    const struct passwd* pw = ::getpwuid(::getuid());
    home = pw != nullptr && pw->pw_dir != nullptr ? std::optional<std::string>(pw->pw_dir) : std::nullopt;
  }
  // An empty result makes hiveConnection fail with its home-directory error for user hives.
  if (!home || !home->starts_with('/')) return {};
  return std::filesystem::path(*home) / ".local" / "share" / "rix" / "registry";
}

}  // namespace

RegistryHive RegistryKey::hive() const { return state_->hive; }
const std::string& RegistryKey::path() const { return state_->path; }

// A handle on a hive that does not exist yet lists nothing. Ordering by the folded path sorts
// siblings without regard to case.
Result<std::vector<std::string>> RegistryKey::subKeyNames() const {
  TRY(needs(*state_, regaccess::kEnumerateSubKeys));
  std::vector<std::string> names;
  if (!state_->conn) return names;
  Connection& conn = *state_->conn;
  std::lock_guard<std::mutex> lock(conn.mu);
  ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(conn, false));
  ASSIGN_OR_RETURN(Query q, query(conn, "SELECT name FROM keys WHERE parent = ?1 ORDER BY path"));
  q.bind(1, state_->id);
  while (true) {
    ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) break;
    names.push_back(q.text(0));
  }
  // An empty list may mean the key was deleted behind the handle; checkAlive turns that into the
  // marked-for-deletion error.
  if (names.empty()) TRY(checkAlive(conn, state_->id));
  return names;
}

Result<std::vector<NamedRegistryValue>> RegistryKey::values() const {
  TRY(needs(*state_, regaccess::kQueryValue));
  std::vector<NamedRegistryValue> out;
  if (!state_->conn) return out;
  Connection& conn = *state_->conn;
  std::lock_guard<std::mutex> lock(conn.mu);
  ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(conn, false));
  // ORDER BY id gives creation order; setValue's update keeps a row's id, so a rewritten value
  // keeps its place.
  ASSIGN_OR_RETURN(Query q, query(conn, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id"));
  q.bind(1, state_->id);
  while (true) {
    ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) break;
    out.push_back(NamedRegistryValue{q.text(0), RegistryValue{static_cast<std::uint32_t>(q.integer(1)), q.blob(2)}});
  }
  if (out.empty()) TRY(checkAlive(conn, state_->id));
  return out;
}

// Goes through values(), so it needs kQueryValue and also reads every value's data.
Result<std::vector<std::string>> RegistryKey::valueNames() const {
  ASSIGN_OR_RETURN(std::vector<NamedRegistryValue> all, values());
  std::vector<std::string> names;
  names.reserve(all.size());
  for (auto& v : all) names.push_back(std::move(v.name));
  return names;
}

Result<RegistryValue> RegistryKey::value(std::string_view name) const {
  TRY(needs(*state_, regaccess::kQueryValue));
  if (!state_->conn) return fail(registryNotFoundError());
  Connection& conn = *state_->conn;
  std::lock_guard<std::mutex> lock(conn.mu);
  ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(conn, false));
  ASSIGN_OR_RETURN(Query q, query(conn, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2"));
  // Value names compare without regard to case through their folded form.
  q.bind(1, state_->id).bind(2, fold(name));
  ASSIGN_OR_RETURN(bool row, q.step());
  if (!row) {
    TRY(checkAlive(conn, state_->id));
    return fail(registryNotFoundError());
  }
  return RegistryValue{static_cast<std::uint32_t>(q.integer(0)), q.blob(1)};
}

Status RegistryKey::setValue(std::string_view name, const RegistryValue& value) const {
  TRY(needs(*state_, regaccess::kSetValue));
  Connection& conn = *state_->conn;  // a handle with write rights always has its hive
  std::lock_guard<std::mutex> lock(conn.mu);
  ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(conn, true));
  // Checked inside the write transaction before inserting, so a value is never attached to the id
  // of a deleted key.
  TRY(checkAlive(conn, state_->id));
  {
    // A new name inserts a row. An existing name, in any case, keeps its stored name and id, and
    // only type and data are replaced.
    ASSIGN_OR_RETURN(Query q, query(conn,
                                    "INSERT INTO vals(key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                                    "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data"));
    q.bind(1, state_->id).bind(2, name).bind(3, fold(name)).bind(4, static_cast<std::int64_t>(value.type));
    TRY(q.bindBlob(5, value.data).run());
  }
  return tx.commit();
}

Status RegistryKey::deleteValue(std::string_view name) const {
  TRY(needs(*state_, regaccess::kSetValue));
  Connection& conn = *state_->conn;
  std::lock_guard<std::mutex> lock(conn.mu);
  ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(conn, true));
  {
    ASSIGN_OR_RETURN(Query q, query(conn, "DELETE FROM vals WHERE key = ?1 AND folded = ?2"));
    TRY(q.bind(1, state_->id).bind(2, fold(name)).run());
  }
  // Zero changed rows means the name or the key is gone; returning leaves the transaction to roll
  // back in its destructor.
  if (sqlite3_changes(conn.db()) == 0) {
    TRY(checkAlive(conn, state_->id));
    return fail(registryNotFoundError());
  }
  return tx.commit();
}

// The sub-path is joined onto the handle's display path and split again to get the full folded
// path. No right of this handle is checked; deleteKeyIn checks kDelete against the deny list.
Status RegistryKey::deleteSubKey(std::string_view subPath) const {
  ASSIGN_OR_RETURN(KeyPath sub, splitKeyPath(subPath));
  if (sub.names.empty()) return fail(pathInvalidError());
  if (!state_->conn) return fail(registryNotFoundError());
  ASSIGN_OR_RETURN(KeyPath full, splitKeyPath(joinKeyPath(state_->path, sub.display)));
  Connection& conn = *state_->conn;
  std::lock_guard<std::mutex> lock(conn.mu);
  return deleteKeyIn(conn, full);
}

RegistryStore RegistryStore::current() {
  if (auto dir = Getenv("RIX_REGISTRY_DIR"); dir && !dir->empty()) {
    std::error_code ec;
    // Made absolute, so a later change of working directory does not move the registry; if that
    // fails, the value is used as given.
    std::filesystem::path absolute = std::filesystem::absolute(*dir, ec);
    return posix::registryInDirectory(ec ? std::filesystem::path(*dir) : absolute);
  }
  return RegistryStore(std::make_shared<const Location>(Location{userRegistryDir(), "/var/lib/rix/registry", false}));
}

RegistryStore posix::registryInDirectory(std::filesystem::path directory) {
  return RegistryStore(std::make_shared<const RegistryStore::Location>(
      RegistryStore::Location{directory, directory, true}));
}

std::filesystem::path posix::hiveFile(const RegistryStore& store, RegistryHive hive) {
  const RegistryStore::Location& where = store.location();
  // In a shared location both directories are the same. Otherwise LocalMachine, for example, maps
  // to machineDir/<hiveName>.db.
  const bool user = where.shared || hive == RegistryHive::CurrentUser || hive == RegistryHive::ClassesRoot;
  return (user ? where.userDir : where.machineDir) / (std::string(hiveName(hive)) + ".db");
}

Result<RegistryKey> RegistryStore::openKey(RegistryHive hive, std::string_view path, std::uint32_t access) const {
  ASSIGN_OR_RETURN(KeyPath key, splitKeyPath(path));
  // Only a write handle on a hive's root makes a missing hive exist.
  bool create = key.names.empty() && (access & kWriteRights) != 0;
  ASSIGN_OR_RETURN(std::shared_ptr<Connection> conn, hiveConnection(locate(*this, hive), create));
  // Without a hive file, the root opens as an empty key with a null connection, and any sub-path
  // is not found.
  if (!conn) {
    if (!key.names.empty()) return fail(registryNotFoundError());
    return makeKey(hive, key, access, nullptr, kRootId);
  }
  std::lock_guard<std::mutex> lock(conn->mu);
  // The lookup and the deny check see the same snapshot.
  ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(*conn, false));
  ASSIGN_OR_RETURN(std::optional<std::int64_t> id, findKey(*conn, key.folded));
  if (!id) return fail(registryNotFoundError());
  TRY(checkAccess(*conn, key.folded, access));
  return makeKey(hive, key, access, conn, *id);
}

Result<RegistryKey> RegistryStore::createKey(RegistryHive hive, std::string_view path, std::uint32_t access) const {
  ASSIGN_OR_RETURN(KeyPath key, splitKeyPath(path));
  ASSIGN_OR_RETURN(std::shared_ptr<Connection> conn, hiveConnection(locate(*this, hive), true));
  if (!conn) return fail(registryAccessDeniedError());  // a file we may neither read as a hive nor make one
  std::lock_guard<std::mutex> lock(conn->mu);
  {
    // A first read pass returns an existing key without taking the write lock.
    ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(*conn, false));
    ASSIGN_OR_RETURN(std::optional<std::int64_t> id, findKey(*conn, key.folded));
    if (id) {
      TRY(checkAccess(*conn, key.folded, access));
      return makeKey(hive, key, access, conn, *id);
    }
  }
  // A read-only hive can open existing keys above but cannot add keys.
  if (conn->readOnly()) return fail(registryAccessDeniedError());
  ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(*conn, true));
  std::int64_t parent = kRootId;
  std::string parentFolded;
  std::string display;
  // Creates each missing level from the root down. Example: "A\B\C" with only "A" present inserts
  // B and C, checking kCreateSubKey on "A" and then on "A\B".
  for (const auto& name : key.names) {
    display = joinKeyPath(display, name);
    std::string folded = fold(display);
    ASSIGN_OR_RETURN(std::optional<std::int64_t> id, findKey(*conn, folded));
    if (!id) {
      // Creating a sub-key is writing to its parent.
      TRY(checkAccess(*conn, parentFolded, regaccess::kCreateSubKey));
      ASSIGN_OR_RETURN(Query q, query(*conn, "INSERT INTO keys(parent, name, path) VALUES (?1, ?2, ?3)"));
      TRY(q.bind(1, parent).bind(2, name).bind(3, folded).run());
      id = sqlite3_last_insert_rowid(conn->db());
    }
    parent = *id;
    parentFolded = std::move(folded);
  }
  // The requested rights are checked against the final key's entries too; a refusal rolls back any
  // keys just created.
  TRY(checkAccess(*conn, key.folded, access));
  TRY(tx.commit());
  // After the loop, parent holds the final key's id; for the root path it stays kRootId.
  return makeKey(hive, key, access, conn, parent);
}

Status RegistryStore::deleteKey(RegistryHive hive, std::string_view path) const {
  ASSIGN_OR_RETURN(KeyPath key, splitKeyPath(path));
  ASSIGN_OR_RETURN(std::shared_ptr<Connection> conn, hiveConnection(locate(*this, hive), false));
  // Without a hive file, deleting the root is denied as it is on an existing hive, and any other
  // key is not found.
  if (!conn) return fail(key.names.empty() ? registryAccessDeniedError() : registryNotFoundError());
  std::lock_guard<std::mutex> lock(conn->mu);
  return deleteKeyIn(*conn, key);
}

// Creates a missing hive and needs a writable one. Entries are keyed by folded path, and name
// keeps the display form.
Status posix::setDenial(const RegistryStore& store, RegistryHive hive, std::string_view path, RegistryDenial denial) {
  ASSIGN_OR_RETURN(KeyPath key, splitKeyPath(path));
  ASSIGN_OR_RETURN(std::shared_ptr<Connection> conn, hiveConnection(locate(store, hive), true));
  if (!conn || conn->readOnly()) return fail(registryAccessDeniedError());
  std::lock_guard<std::mutex> lock(conn->mu);
  ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(*conn, true));
  if (denial == RegistryDenial::None) {
    ASSIGN_OR_RETURN(Query q, query(*conn, "DELETE FROM deny WHERE path = ?1"));
    TRY(q.bind(1, key.folded).run());
  } else {
    // INSERT OR REPLACE keeps one entry per path, so a new mode replaces the old one rather than
    // adding to it.
    ASSIGN_OR_RETURN(Query q, query(*conn, "INSERT OR REPLACE INTO deny(path, name, mode) VALUES (?1, ?2, ?3)"));
    TRY(q.bind(1, key.folded).bind(2, key.display).bind(3, static_cast<std::int64_t>(denial)).run());
  }
  return tx.commit();
}

}  // namespace rix::platform
