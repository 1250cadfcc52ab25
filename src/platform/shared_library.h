// System libraries opened when first needed instead of by the loader at
// start-up. Each library a process maps costs it page faults before main,
// and most runs of the tools never touch the network, an archive or the
// desktop bus; those libraries (and the dozens they pull in) are opened by
// the first call that needs them.
#pragma once

#include <string>
#include <utility>

#include "common/errors/errors.h"

namespace rix::platform {

class SharedLibrary {
 public:
  // The library by its file name ("libcurl.so.4"), searched as the loader
  // searches. Never closed: functions taken from it may be held anywhere.
  static Result<SharedLibrary> Open(const char* fileName);

  // The exported function `name`, from the library or a library it loaded.
  Result<void*> Function(const char* name) const;

  // Function into a table's slot of the function's own type.
  template <typename Fn>
  Status resolve(Fn& slot, const char* name) const {
    auto address = Function(name);
    if (!address) return std::unexpected(std::move(address).error());
    slot = reinterpret_cast<Fn>(*address);
    return {};
  }

  // Open and Function for a library the tool cannot run without: a failure
  // ends the process with status 127 and the loader's text on standard
  // error, as a missing library listed in the executable would have.
  static SharedLibrary Require(const char* fileName);
  template <typename Fn>
  Fn require(const char* name) const {
    return reinterpret_cast<Fn>(requireAddress(name));
  }

 private:
  SharedLibrary(void* handle, std::string fileName) : handle_(handle), fileName_(std::move(fileName)) {}
  void* requireAddress(const char* name) const;
  // Ends the process as the loader does for a missing library: its text
  // straight to standard error, then status 127. Each system's own.
  [[noreturn]] static void exitMissing(const Error& e);

  void* handle_;
  std::string fileName_;
};

// The table of library `fileName`, filled by `Fill(library, table)` on the
// first call and kept for the process; or why the library or one of its
// functions could not be found, every time.
template <typename Table, Status (*Fill)(const SharedLibrary&, Table&)>
const Result<Table>& LoadOnce(const char* fileName) {
  static const Result<Table> table = [fileName]() -> Result<Table> {
    auto library = SharedLibrary::Open(fileName);
    if (!library) return std::unexpected(std::move(library).error());
    Table filled{};
    if (Status status = Fill(*library, filled); !status) return std::unexpected(std::move(status).error());
    return filled;
  }();
  return table;
}

}  // namespace rix::platform
