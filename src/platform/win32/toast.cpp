// Toasts on this system: the toast document goes to the notification
// platform through the Windows Runtime, whose activation and string
// functions are taken from combase.dll when the first toast is shown. The
// platform itself opens a button's URL when it is pressed (the document
// asks for protocol activation), so nothing here waits for the user.
#include "platform/toast.h"

#include <windows.h>

#include <roapi.h>
#include <winstring.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/shared_library.h"
#include "platform/win32/com_ref.h"
#include "platform/win32/wide.h"
#include "platform/win32/winrt_toast.h"

namespace rix::platform {
namespace {

using common::errors::Kind;
using win32::ComRef;

struct WinRtApi {
  decltype(&::RoInitialize) roInitialize;
  decltype(&::RoActivateInstance) roActivateInstance;
  decltype(&::RoGetActivationFactory) roGetActivationFactory;
  decltype(&::WindowsCreateString) windowsCreateString;
  decltype(&::WindowsDeleteString) windowsDeleteString;
};

Status fillWinRtApi(const SharedLibrary& library, WinRtApi& table) {
  TRY(library.resolve(table.roInitialize, "RoInitialize"));
  TRY(library.resolve(table.roActivateInstance, "RoActivateInstance"));
  TRY(library.resolve(table.roGetActivationFactory, "RoGetActivationFactory"));
  TRY(library.resolve(table.windowsCreateString, "WindowsCreateString"));
  TRY(library.resolve(table.windowsDeleteString, "WindowsDeleteString"));
  return {};
}

const Result<WinRtApi>& loadWinRt() { return LoadOnce<WinRtApi, fillWinRtApi>("combase.dll"); }

// The table once the load has succeeded.
const WinRtApi& winRt() { return *loadWinRt(); }

// "<step>: 0x%08x". A class the system does not know means there is no
// notification platform here (a server core, an emulation layer), which
// callers may tell apart.
Error stepError(std::string_view step, HRESULT hr) {
  std::string text = fmt::format("{}: 0x{:08x}", step, static_cast<std::uint32_t>(hr));
  if (hr == REGDB_E_CLASSNOTREG) return Error::withDetail(std::move(text), NoNotificationService{});
  return Error(std::move(text));
}

class HString {
 public:
  HString() = default;
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString() {
    if (h_ != nullptr) winRt().windowsDeleteString(h_);
  }
  HSTRING get() const { return h_; }
  HSTRING* put() { return &h_; }

 private:
  HSTRING h_ = nullptr;
};

// An empty text gives the null HSTRING, which is the empty string.
Status newHString(HString& out, std::wstring_view text) {
  if (text.find(L'\0') != std::wstring_view::npos) {
    return fail(Error("notification text contains a NUL character", Kind::InvalidArgument));
  }
  const HRESULT hr = winRt().windowsCreateString(text.data(), static_cast<UINT32>(text.size()), out.put());
  if (FAILED(hr)) return fail(stepError("WindowsCreateString", hr));
  return {};
}

}  // namespace

Status Toast::show(const ToastRequest& request) {
  if (const auto& api = loadWinRt(); !api) {
    return fail(Error::withDetail("no notification platform: " + api.error().message(), NoNotificationService{}));
  }
  // Joins the multithreaded apartment, or keeps the one the thread is in;
  // the runtime stays initialised for later toasts.
  const HRESULT init = winRt().roInitialize(RO_INIT_MULTITHREADED);
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) return fail(stepError("RoInitialize", init));

  // Declared in the order of acquisition, so that everything is released
  // in the reverse order on every way out.
  HString documentClass;
  TRY(newHString(documentClass, winrt::kXmlDocumentClass));
  ComRef<IInspectable> document;
  HRESULT hr = winRt().roActivateInstance(documentClass.get(), document.put());
  if (FAILED(hr)) return fail(stepError("RoActivateInstance XmlDocument", hr));

  ComRef<winrt::IXmlDocumentIO> documentIO;
  hr = document->QueryInterface(winrt::kIidXmlDocumentIO, documentIO.putVoid());
  if (FAILED(hr)) return fail(stepError("QI IXmlDocumentIO", hr));
  HString xml;
  TRY(newHString(xml, win32::widen(request.document)));
  hr = documentIO->LoadXml(xml.get());
  if (FAILED(hr)) return fail(stepError("LoadXml", hr));

  ComRef<winrt::IXmlDocument> content;
  hr = document->QueryInterface(winrt::kIidXmlDocument, content.putVoid());
  if (FAILED(hr)) return fail(stepError("QI IXmlDocument", hr));

  HString managerClass;
  TRY(newHString(managerClass, winrt::kToastNotificationManagerClass));
  ComRef<winrt::IToastNotificationManagerStatics> manager;
  hr = winRt().roGetActivationFactory(managerClass.get(), winrt::kIidToastNotificationManagerStatics,
                                      manager.putVoid());
  if (FAILED(hr)) return fail(stepError("RoGetActivationFactory ToastNotificationManager", hr));

  HString appId;
  TRY(newHString(appId, win32::widen(request.appId)));
  ComRef<winrt::IToastNotifier> notifier;
  hr = manager->CreateToastNotifierWithId(appId.get(), notifier.put());
  if (FAILED(hr)) return fail(stepError("CreateToastNotifierWithId", hr));

  HString toastClass;
  TRY(newHString(toastClass, winrt::kToastNotificationClass));
  ComRef<winrt::IToastNotificationFactory> factory;
  hr = winRt().roGetActivationFactory(toastClass.get(), winrt::kIidToastNotificationFactory, factory.putVoid());
  if (FAILED(hr)) return fail(stepError("RoGetActivationFactory ToastNotification", hr));

  ComRef<winrt::IToastNotification> toast;
  hr = factory->CreateToastNotification(content.get(), toast.put());
  if (FAILED(hr)) return fail(stepError("CreateToastNotification", hr));

  hr = notifier->Show(toast.get());
  if (FAILED(hr)) return fail(stepError("Show", hr));
  return {};
}

}  // namespace rix::platform
