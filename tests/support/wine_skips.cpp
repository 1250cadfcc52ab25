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
    {"*Dacl*", "Wine's SetNamedSecurityInfo stores no DACL"},
    {"*Usn*", "Wine keeps no USN data"},
    {"*ChangesMoveTheIdentity*", "Wine keeps no USN data"},
    {"*ToastShown*", "Wine registers no Windows Runtime toast classes"},
    {"*PercentSignsUnexpanded*", "Wine's cmd.exe expands what %* gives once more"},
    {"*AFileOpenForReadingIsReplaced*", "Wine renames over no file that is open (no POSIX-semantics rename)"},
    {"*ValuesKeepTypeBytesAndCreationOrder*", "Wine's registry lists a key's values by name, not in creation order"},
    {"*/Ecdsa", "Wine's WinVerifyTrust takes no ECDSA signer (TRUST_E_CERT_SIGNATURE)"},
    {"*RefusesADamagedSignatureBlock*", "Wine's WinVerifyTrust gives other errors than Windows for a cut, extended "
                                        "or altered signature block"},
    {"*APointOffTheCurve*", "Wine's BCrypt imports a point off the curve and fails only when verifying"},
    {"*SubKeysEnumerateInCaseInsensitiveOrder*", "Wine orders sub-keys by their lower-case names, Windows by upper case"},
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
