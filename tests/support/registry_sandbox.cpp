/*
 * Gives each test a registry of its own. On Windows, the constructor creates a per-process,
 * per-instance key under the real HKEY_CURRENT_USER, with one subkey for each hive, and redirects
 * both predefined handles to those subkeys. The destructor undoes the redirection before deleting
 * the key. Elsewhere, RIX_REGISTRY_DIR is pointed at a temporary directory.
 */
#include "support/registry_sandbox.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#endif

namespace rix::testing {

#ifdef _WIN32

namespace {

HKEY createScratchKey(const std::wstring& path) {
  HKEY key = nullptr;
  const LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                      nullptr);
  if (status != ERROR_SUCCESS) {
    ADD_FAILURE() << "creating the scratch registry key failed: " << status;
    std::abort();  // the tests would otherwise change the user's own registry
  }
  return key;
}

}  // namespace

RegistrySandbox::RegistrySandbox() {
  static std::atomic<unsigned> next{0};
  // The process id plus the counter keeps sandboxes apart across processes and within one, for
  // example "Software\sync-tests\4120-0".
  scratch_ = L"Software\\sync-tests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(next++);
  // Clears what an earlier process with the same id may have left behind.
  RegDeleteTreeW(HKEY_CURRENT_USER, scratch_.c_str());
  HKEY user = createScratchKey(scratch_ + L"\\HKEY_CURRENT_USER");
  // Both keys are created before any override, because once HKEY_CURRENT_USER is redirected, a
  // path under it would land inside the scratch key.
  HKEY machine = createScratchKey(scratch_ + L"\\HKEY_LOCAL_MACHINE");
  if (RegOverridePredefKey(HKEY_CURRENT_USER, user) != ERROR_SUCCESS ||
      RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine) != ERROR_SUCCESS) {
    ADD_FAILURE() << "the scratch registry key could not stand in for the hives";
    std::abort();
  }
  RegCloseKey(user);
  RegCloseKey(machine);
}

RegistrySandbox::~RegistrySandbox() {
  // The overrides are removed first, so the deletes below reach the real HKEY_CURRENT_USER.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  RegDeleteTreeW(HKEY_CURRENT_USER, scratch_.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\sync-tests");  // only if no other run still uses it
}

#else

// env_ is declared after dir_, so it is destroyed first and the variable is restored before the
// directory goes.
RegistrySandbox::RegistrySandbox() { env_.set("RIX_REGISTRY_DIR", dir_.path().string()); }
RegistrySandbox::~RegistrySandbox() = default;

#endif

}  // namespace rix::testing
