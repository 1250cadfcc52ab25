// The few Windows Runtime interfaces a toast is shown through, declared by
// hand: the cross compiler ships no headers for them. Each is called
// through its method table, so what matters is the position of every
// method: 0 to 2 are IUnknown's, 3 to 5 IInspectable's, the interface's
// own start at 6. Only the methods up to the last one called are listed;
// later slots are never reached from here.
#pragma once

#include <windows.h>

#include <inspectable.h>
#include <winstring.h>

namespace rix::platform::winrt {

struct IToastNotification;
struct IToastNotifier;

// Windows.Data.Xml.Dom.IXmlDocument: only handed on, none of its own
// methods is called.
struct IXmlDocument : IInspectable {};

// Windows.Data.Xml.Dom.IXmlDocumentIO
struct IXmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;  // 6
};

// Windows.UI.Notifications.IToastNotificationManagerStatics
struct IToastNotificationManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId,
                                                              IToastNotifier** notifier) = 0;  // 7
};

// Windows.UI.Notifications.IToastNotificationFactory
struct IToastNotificationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                            IToastNotification** notification) = 0;  // 6
};

// Windows.UI.Notifications.IToastNotifier
struct IToastNotifier : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;  // 6
};

// Windows.UI.Notifications.IToastNotification: only handed on.
struct IToastNotification : IInspectable {};

inline constexpr IID kIidXmlDocumentIO = {0x6CD0E74E, 0xEE65, 0x4489, {0x9E, 0xBF, 0xCA, 0x43, 0xE8, 0x7B, 0xA6, 0x37}};
inline constexpr IID kIidXmlDocument = {0xF7F3A506, 0x1E87, 0x42D6, {0xBC, 0xFB, 0xB8, 0xC8, 0x09, 0xFA, 0x54, 0x94}};
inline constexpr IID kIidToastNotificationManagerStatics = {
    0x50AC103F, 0xD235, 0x4598, {0xBB, 0xEF, 0x98, 0xFE, 0x4D, 0x1A, 0x3A, 0xD4}};
inline constexpr IID kIidToastNotificationFactory = {
    0x04124B20, 0x82C6, 0x4229, {0xB1, 0x09, 0xFD, 0x9E, 0xD4, 0x66, 0x2B, 0x53}};

inline constexpr wchar_t kXmlDocumentClass[] = L"Windows.Data.Xml.Dom.XmlDocument";
inline constexpr wchar_t kToastNotificationManagerClass[] = L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr wchar_t kToastNotificationClass[] = L"Windows.UI.Notifications.ToastNotification";

}  // namespace rix::platform::winrt
