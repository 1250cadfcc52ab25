// Shell links on this system: made by the shell's scripting host object
// ("WScript.Shell") through its automation interface, as a script would:
// CreateShortcut, then the link's TargetPath and WorkingDirectory
// properties, then its Save method. The apartment is a single-threaded one
// of the calling thread, entered by open() and left when the last object
// made from it is gone, so every one of them must be dropped on the thread
// that opened the service.
#include "platform/shell_links.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/win32/com_ref.h"
#include "platform/win32/hresult.h"
#include "platform/win32/wide.h"

namespace rix::platform {

namespace {

using common::errors::fail;
using common::errors::Kind;
using win32::ComRef;

constexpr size_t kMaxPathUnits = 32767;

class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v_); }
  VARIANT* get() { return &v_; }
  const VARIANT& value() const { return v_; }

 private:
  VARIANT v_;
};

// What an automation call gave back: its result and, when the object
// raised an exception, the object's own words for it.
struct Outcome {
  HRESULT hr = S_OK;
  std::wstring description;
};

// A failed COM or automation step as an error, in the object's own words
// when it gave any; a result that holds a Win32 error number keeps its kind
// (a missing folder, a refused write).
Error comError(std::string_view what, const Outcome& outcome) {
  std::string reason = win32::narrow(outcome.description);
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  if (reason.empty()) {
    reason = win32::hresultText(outcome.hr);
  } else if (reason[0] >= 'A' && reason[0] <= 'Z') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return systemError(fmt::format("{}: {}", what, reason), win32::hresultCode(outcome.hr));
}

Result<std::wstring> linkPath(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return fail("shell link path contains a NUL character", Kind::InvalidArgument);
  }
  std::wstring units = win32::widen(text);
  if (units.size() > kMaxPathUnits) return fail("shell link path is longer than 32767 characters", Kind::InvalidArgument);
  return units;
}

// A text argument; the variant owns the string.
Status setText(Variant& v, std::wstring_view text) {
  BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (s == nullptr) return fail("shell link: out of memory");
  V_VT(v.get()) = VT_BSTR;
  V_BSTR(v.get()) = s;
  return {};
}

// Calls member `name` of `object`: a method (DISPATCH_METHOD) or a property
// assignment (DISPATCH_PROPERTYPUT) with `args`, which are in the reverse
// order of the call's parameters, as automation takes them.
Outcome invoke(IDispatch* object, const wchar_t* name, WORD flags, std::span<VARIANT> args, VARIANT* result) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  const IID none{};
  Outcome outcome;
  outcome.hr = object->GetIDsOfNames(none, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(outcome.hr)) return outcome;

  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = args.data();
  params.cArgs = static_cast<UINT>(args.size());
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  EXCEPINFO exception{};
  UINT badArgument = 0;
  outcome.hr = object->Invoke(id, none, LOCALE_USER_DEFAULT, flags, &params, result, &exception, &badArgument);
  if (outcome.hr == DISP_E_EXCEPTION) {
    if (exception.pfnDeferredFillIn != nullptr) exception.pfnDeferredFillIn(&exception);
    if (FAILED(exception.scode)) outcome.hr = exception.scode;
    if (exception.bstrDescription != nullptr) {
      outcome.description.assign(exception.bstrDescription, SysStringLen(exception.bstrDescription));
    }
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  }
  return outcome;
}

Status putText(IDispatch* object, const wchar_t* property, std::wstring_view text) {
  Variant value;
  TRY(setText(value, text));
  const Outcome outcome = invoke(object, property, DISPATCH_PROPERTYPUT, std::span<VARIANT>(value.get(), 1), nullptr);
  if (FAILED(outcome.hr)) return fail(comError(win32::narrow(text), outcome));
  return {};
}

Error openError(std::string_view what, HRESULT hr, ShellLinksOpenFailure where) {
  const Error cause = comError(what, Outcome{hr, {}});
  return Error::withDetail(cause.message(), where, cause.kind(), cause.code());
}

}  // namespace

struct ShellLinks::Session {
  bool leaveApartment = false;
  ComRef<IDispatch> shell;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    shell.reset();
    if (leaveApartment) CoUninitialize();
  }
};

struct ShellLink::State {
  std::shared_ptr<ShellLinks::Session> session;  // outlives the link below
  std::filesystem::path file;
  ComRef<IDispatch> link;
};

Result<ShellLinks> ShellLinks::open() {
  auto session = std::make_shared<Session>();
  // A thread already in the multithreaded apartment keeps it; the object is
  // then reached through the system's marshalling.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) {
    return fail(openError("CoInitializeEx", init, ShellLinksOpenFailure::Service));
  }
  session->leaveApartment = SUCCEEDED(init);

  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(L"WScript.Shell", &clsid);
  if (FAILED(hr)) return fail(openError("CLSIDFromProgID", hr, ShellLinksOpenFailure::Service));
  ComRef<IUnknown> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, __uuidof(IUnknown),
                        object.putVoid());
  if (FAILED(hr)) return fail(openError("CoCreateInstance", hr, ShellLinksOpenFailure::Service));
  hr = object->QueryInterface(__uuidof(IDispatch), session->shell.putVoid());
  if (FAILED(hr)) return fail(openError("QueryInterface IDispatch", hr, ShellLinksOpenFailure::Interface));
  return ShellLinks(std::move(session));
}

Result<ShellLink> ShellLinks::create(const std::filesystem::path& file) const {
  if (file.filename().empty()) return fail("shell link file has no name", Kind::InvalidArgument);
  const std::wstring& name = file.native();
  if (name.find(L'\0') != std::wstring::npos) {
    return fail("shell link path contains a NUL character", Kind::InvalidArgument);
  }
  if (name.size() > kMaxPathUnits) return fail("shell link path is longer than 32767 characters", Kind::InvalidArgument);

  Variant argument;
  TRY(setText(argument, name));
  Variant result;
  const Outcome outcome =
      invoke(session_->shell.get(), L"CreateShortcut", DISPATCH_METHOD, std::span<VARIANT>(argument.get(), 1),
             result.get());
  if (FAILED(outcome.hr)) return fail(comError(win32::narrow(file.native()), outcome));
  if (V_VT(&result.value()) != VT_DISPATCH || V_DISPATCH(&result.value()) == nullptr) {
    return fail(fmt::format("{}: no shortcut object came back", win32::narrow(file.native())));
  }
  auto state = std::make_shared<ShellLink::State>();
  state->session = session_;
  state->file = file;
  // The link takes the variant's reference.
  *state->link.put() = std::exchange(V_DISPATCH(result.get()), nullptr);
  V_VT(result.get()) = VT_EMPTY;
  return ShellLink(std::move(state));
}

Status ShellLink::setTargetPath(std::string_view path) {
  ASSIGN_OR_RETURN(std::wstring text, linkPath(path));
  return putText(state_->link.get(), L"TargetPath", text);
}

Status ShellLink::setWorkingDirectory(std::string_view directory) {
  ASSIGN_OR_RETURN(std::wstring text, linkPath(directory));
  return putText(state_->link.get(), L"WorkingDirectory", text);
}

Status ShellLink::save() {
  const Outcome outcome = invoke(state_->link.get(), L"Save", DISPATCH_METHOD, {}, nullptr);
  if (FAILED(outcome.hr)) return fail(comError("save " + win32::narrow(state_->file.native()), outcome));
  return {};
}

}  // namespace rix::platform
