// main() of the Windows test binaries. Under Wine (its ntdll exports
// wine_get_version) the cases below are left out, each with the reason:
// Wine does not do what Windows does there, so they pass or fail for the
// wrong reason. They run on Windows itself.
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

struct WineSkip {
  const char* pattern;  // a GoogleTest filter pattern
  const char* why;
};

constexpr WineSkip kWineSkips[] = {
    {"*PersistedKey*", "Wine's NCrypt stores no persisted ECDSA keys (its key functions are stubs)"},
    {"*WinVerifyTrust*", "Wine's WinVerifyTrust accepts untrusted roots and wrong usages"},
    {"*Dacl*", "Wine's SetNamedSecurityInfo stores no DACL"},
    {"*Usn*", "Wine keeps no USN data"},
    {"*ChangesMoveTheIdentity*", "Wine keeps no USN data"},
    {"*ToastShown*", "Wine registers no Windows Runtime toast classes"},
    {"*PercentSignsUnexpanded*", "Wine's cmd.exe expands what %* gives once more"},
    {"*AFileOpenForReadingIsReplaced*", "Wine renames over no file that is open (no POSIX-semantics rename)"},
};

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (underWine()) {
    std::string filter = testing::GTEST_FLAG(filter);
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    bool first = true;
    for (const WineSkip& skip : kWineSkips) {
      if (!first) filter += ':';
      first = false;
      filter += skip.pattern;
      std::printf("[ WINE SKIP ] %s: %s\n", skip.pattern, skip.why);
    }
    testing::GTEST_FLAG(filter) = filter;
  }
  return RUN_ALL_TESTS();
}
