// The system's dialogs on Windows: task dialogs for messages and questions
// (message boxes where the newer common controls are missing), a small
// modal window of our own for a line of text, a password or a choice from
// a list, and the shell's file boxes for files and folders.
//
// Task dialogs and the themed controls live in version 6 of the common
// controls, which a process only gets through an activation context that
// asks for it. Rather than depend on the executable's manifest, the
// context is made once from the manifest the system's shell32.dll carries
// for the same purpose and activated around each box.
#include "platform/dialogs.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/win32/com_ref.h"
#include "platform/win32/hresult.h"
#include "platform/win32/wide.h"

namespace rix::platform {
namespace {

namespace fs = std::filesystem;
using common::errors::fail;
using win32::ComRef;
using win32::widen;

// A box that could not be shown, or the cancel the user chose.
Error dialogError(std::string_view what, HRESULT hr) {
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return DialogCanceled();
  return systemError(fmt::format("cannot show a dialog: {}: {}", what, win32::hresultText(hr)),
                     win32::hresultCode(hr));
}

// The last Win32 error of a failed call; a call that failed without
// setting one still fails.
HRESULT lastResult() {
  const DWORD code = GetLastError();
  return code == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(code);
}

// Boxes without a title of their own are named after the program, as the
// system names them.
std::wstring programTitle() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L"";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return fs::path(path).stem().wstring();
}

std::wstring titleOr(std::string_view title) { return title.empty() ? programTitle() : widen(title); }

// Function `name` of a loaded module as the caller's function type.
template <typename Fn>
Fn function(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class CommonControls {
 public:
  static const CommonControls& get() {
    static const CommonControls instance;
    return instance;
  }

  // The context active for as long as this lives.
  class Active {
   public:
    explicit Active(HANDLE context) {
      if (context != INVALID_HANDLE_VALUE) active_ = ActivateActCtx(context, &cookie_) != FALSE;
    }
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;
    ~Active() {
      if (active_) DeactivateActCtx(0, cookie_);
    }

   private:
    ULONG_PTR cookie_ = 0;
    bool active_ = false;
  };
  Active activate() const { return Active(context_); }

  // TaskDialogIndirect, or nullptr when only the old controls are here.
  decltype(&::TaskDialogIndirect) taskDialog = nullptr;

 private:
  // Resource 124 of shell32.dll is the manifest that names the version 6
  // controls. Without it the controls the process already has are used.
  static constexpr WORD kControlsManifest = 124;

  CommonControls() {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      const std::wstring shell32 = std::wstring(system, length) + L"\\shell32.dll";
      ACTCTXW request{};
      request.cbSize = sizeof request;
      request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID;
      request.lpSource = shell32.c_str();
      request.lpAssemblyDirectory = system;
      request.lpResourceName = MAKEINTRESOURCEW(kControlsManifest);
      context_ = CreateActCtxW(&request);
    }
    const Active active = activate();
    // Within the context the loader takes the side-by-side copy; without
    // one, only the system directory's is taken, never one planted beside
    // the executable. Never freed: the function is kept.
    HMODULE controls = context_ != INVALID_HANDLE_VALUE
                           ? LoadLibraryW(L"comctl32.dll")
                           : LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (controls != nullptr) taskDialog = function<decltype(&::TaskDialogIndirect)>(controls, "TaskDialogIndirect");
  }

  HANDLE context_ = INVALID_HANDLE_VALUE;
};

// Shown over whatever window the user is in: the tool has no window of
// its own to own the box.
HRESULT CALLBACK bringTaskDialogForward(HWND window, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification == TDN_CREATED) SetForegroundWindow(window);
  return S_OK;
}

// A message (one button) or a question (accept and cancel); the cancel
// button, Escape and closing the box are a cancel.
Status showBox(std::optional<MessageIcon> icon, const std::wstring& title, const std::wstring& text) {
  const CommonControls& controls = CommonControls::get();
  const bool question = !icon.has_value();
  if (controls.taskDialog != nullptr) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = question ? TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON : TDCBF_OK_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszContent = text.c_str();
    config.pfCallback = bringTaskDialogForward;
    if (question) {
      config.dwFlags |= TDF_USE_HICON_MAIN;
      config.hMainIcon = LoadIconW(nullptr, IDI_QUESTION);
    } else {
      config.pszMainIcon = *icon == MessageIcon::Error     ? TD_ERROR_ICON
                           : *icon == MessageIcon::Warning ? TD_WARNING_ICON
                                                           : TD_INFORMATION_ICON;
    }
    int button = 0;
    const auto active = controls.activate();
    const HRESULT hr = controls.taskDialog(&config, &button, nullptr, nullptr);
    if (FAILED(hr)) return fail(dialogError("TaskDialogIndirect", hr));
    if (button == IDCANCEL) return fail(DialogCanceled());
    return {};
  }

  UINT type = MB_SETFOREGROUND;
  if (question) {
    type |= MB_OKCANCEL | MB_ICONQUESTION;
  } else {
    type |= MB_OK | (*icon == MessageIcon::Error     ? MB_ICONERROR
                     : *icon == MessageIcon::Warning ? MB_ICONWARNING
                                                     : MB_ICONINFORMATION);
  }
  const int button = MessageBoxW(nullptr, text.c_str(), title.c_str(), type);
  if (button == 0) return fail(dialogError("MessageBoxW", lastResult()));
  if (button == IDCANCEL) return fail(DialogCanceled());
  return {};
}

// ---- The input window: a text, a field (an edit line or a list), OK and
// Cancel. Built from an in-memory template; laid out when it opens, once
// the height of the text is known.

enum class Field { Text, Password, List };

constexpr WORD kLabelId = 100;
constexpr WORD kFieldId = 101;
constexpr int kListRows = 10;

struct InputBox {
  Field field = Field::Text;
  std::wstring title;
  std::wstring text;
  std::wstring preset;
  std::vector<std::wstring> items;
  std::wstring answer;  // the edit line's text when accepted
  int chosen = -1;      // the list's choice when accepted
};

// A dialog template in memory: DLGTEMPLATE, its strings and the items,
// each item on a DWORD boundary.
class DialogTemplate {
 public:
  DialogTemplate(DWORD style, std::wstring_view font, WORD pointSize) {
    dword(style);
    dword(0);  // extended style
    countAt_ = words_.size();
    words_.push_back(0);
    words_.insert(words_.end(), {0, 0, 200, 80});  // placed when laid out
    words_.push_back(0);                            // no menu
    words_.push_back(0);                            // the standard class
    text(L"");                                      // the title is set on opening
    words_.push_back(pointSize);
    text(font);
  }

  // A control of a predefined class (0x80 button, 0x81 edit, 0x82 static,
  // 0x83 list box).
  void add(WORD atom, DWORD style, DWORD exStyle, WORD id, std::wstring_view caption) {
    if (words_.size() % 2 != 0) words_.push_back(0);
    dword(style);
    dword(exStyle);
    words_.insert(words_.end(), {0, 0, 10, 10});  // placed when laid out
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(atom);
    text(caption);
    words_.push_back(0);  // no creation data
    ++words_[countAt_];
  }

  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void dword(DWORD v) {
    words_.push_back(LOWORD(v));
    words_.push_back(HIWORD(v));
  }
  void text(std::wstring_view s) {
    words_.insert(words_.end(), s.begin(), s.end());
    words_.push_back(0);
  }

  std::vector<WORD> words_;  // the allocator aligns the start for a DWORD
  size_t countAt_ = 0;
};

constexpr WORD kButton = 0x80;
constexpr WORD kEdit = 0x81;
constexpr WORD kStatic = 0x82;
constexpr WORD kListBox = 0x83;

DialogTemplate inputTemplate(Field field) {
  DialogTemplate t(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, L"Segoe UI", 9);
  t.add(kStatic, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 0, kLabelId, L"");
  if (field == Field::List) {
    t.add(kListBox, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
          WS_EX_CLIENTEDGE, kFieldId, L"");
  } else {
    t.add(kEdit, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | (field == Field::Password ? ES_PASSWORD : 0),
          WS_EX_CLIENTEDGE, kFieldId, L"");
  }
  t.add(kButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, IDOK, L"OK");
  t.add(kButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, IDCANCEL, L"Cancel");
  return t;
}

// Dialog units to pixels for this window's font.
SIZE units(HWND window, int x, int y) {
  RECT r{0, 0, x, y};
  MapDialogRect(window, &r);
  return SIZE{r.right, r.bottom};
}

void layOut(HWND window, const InputBox& box) {
  const SIZE margin = units(window, 7, 7);
  const SIZE spacing = units(window, 4, 5);
  const SIZE button = units(window, 50, 14);
  const int width = units(window, 260, 0).cx;
  const int inner = width - 2 * margin.cx;
  HWND label = GetDlgItem(window, kLabelId);
  HWND field = GetDlgItem(window, kFieldId);

  // The text's height at the window's width, and the widest item.
  int textHeight = 0;
  int widestItem = 0;
  if (HDC dc = GetDC(window)) {
    const HGDIOBJ before = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
    if (!box.text.empty()) {
      RECT r{0, 0, inner, 0};
      DrawTextW(dc, box.text.c_str(), static_cast<int>(box.text.size()), &r,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS | DT_EDITCONTROL);
      textHeight = r.bottom;
    }
    for (const std::wstring& item : box.items) {
      RECT r{0, 0, 0, 0};
      DrawTextW(dc, item.c_str(), static_cast<int>(item.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
      widestItem = std::max<int>(widestItem, r.right);
    }
    SelectObject(dc, before);
    ReleaseDC(window, dc);
  }

  int fieldHeight = units(window, 0, 14).cy;
  if (box.field == Field::List) {
    const int rows = std::clamp(static_cast<int>(box.items.size()), 1, kListRows);
    const int itemHeight = static_cast<int>(SendMessageW(field, LB_GETITEMHEIGHT, 0, 0));
    const int padding = 4 * GetSystemMetrics(SM_CXEDGE);
    fieldHeight = rows * itemHeight + 2 * GetSystemMetrics(SM_CYEDGE);
    if (widestItem + padding > inner) {
      SendMessageW(field, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widestItem + padding), 0);
      fieldHeight += GetSystemMetrics(SM_CYHSCROLL);
    }
  }

  int y = margin.cy;
  if (textHeight > 0) {
    MoveWindow(label, margin.cx, y, inner, textHeight, FALSE);
    y += textHeight + spacing.cy;
  } else {
    ShowWindow(label, SW_HIDE);
  }
  MoveWindow(field, margin.cx, y, inner, fieldHeight, FALSE);
  y += fieldHeight + margin.cy;
  MoveWindow(GetDlgItem(window, IDCANCEL), width - margin.cx - button.cx, y, button.cx, button.cy, FALSE);
  MoveWindow(GetDlgItem(window, IDOK), width - margin.cx - 2 * button.cx - spacing.cx, y, button.cx, button.cy,
             FALSE);
  y += button.cy + margin.cy;

  RECT frame{0, 0, width, y};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  const int frameWidth = frame.right - frame.left;
  const int frameHeight = frame.bottom - frame.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  POINT cursor{};
  GetCursorPos(&cursor);
  GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  const int left = work.left + std::max<int>(0, (work.right - work.left - frameWidth) / 2);
  const int top = work.top + std::max<int>(0, (work.bottom - work.top - frameHeight) / 2);
  SetWindowPos(window, nullptr, left, top, frameWidth, frameHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void initInput(HWND window, InputBox& box) {
  SetWindowTextW(window, box.title.c_str());
  SetDlgItemTextW(window, kLabelId, box.text.c_str());
  HWND field = GetDlgItem(window, kFieldId);
  if (box.field == Field::List) {
    for (const std::wstring& item : box.items) SendMessageW(field, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    if (box.items.empty()) {
      EnableWindow(GetDlgItem(window, IDOK), FALSE);
    } else {
      SendMessageW(field, LB_SETCURSEL, 0, 0);
    }
  } else {
    SendMessageW(field, EM_SETLIMITTEXT, 0, 0);  // the largest the control takes
    SetWindowTextW(field, box.preset.c_str());
    SendMessageW(field, EM_SETSEL, 0, -1);
  }
  layOut(window, box);
  SetForegroundWindow(window);
  SetFocus(field);
}

// Takes the answer and closes; a list without a choice stays open.
void acceptInput(HWND window, InputBox& box) {
  HWND field = GetDlgItem(window, kFieldId);
  if (box.field == Field::List) {
    const LRESULT chosen = SendMessageW(field, LB_GETCURSEL, 0, 0);
    if (chosen == LB_ERR) return;
    box.chosen = static_cast<int>(chosen);
  } else {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
    box.answer = std::move(text);
  }
  EndDialog(window, IDOK);
}

INT_PTR CALLBACK inputProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    initInput(window, *reinterpret_cast<InputBox*>(lParam));
    return FALSE;  // the focus is set
  }
  auto* box = reinterpret_cast<InputBox*>(GetWindowLongPtrW(window, DWLP_USER));
  if (message != WM_COMMAND || box == nullptr) return FALSE;
  const WORD id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  if (id == kFieldId && code == LBN_SELCHANGE) {
    const bool chosen = SendMessageW(GetDlgItem(window, kFieldId), LB_GETCURSEL, 0, 0) != LB_ERR;
    EnableWindow(GetDlgItem(window, IDOK), chosen);
    return TRUE;
  }
  if (id == IDOK || (id == kFieldId && code == LBN_DBLCLK)) {
    acceptInput(window, *box);
    return TRUE;
  }
  if (id == IDCANCEL) {  // also Escape and the close button
    EndDialog(window, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

Status runInput(InputBox& box) {
  const DialogTemplate layout = inputTemplate(box.field);
  const auto active = CommonControls::get().activate();
  SetLastError(ERROR_SUCCESS);
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), layout.get(), nullptr, inputProc,
                                                 reinterpret_cast<LPARAM>(&box));
  if (result == IDOK) return {};
  if (result == IDCANCEL) return fail(DialogCanceled());
  return fail(dialogError("DialogBoxIndirectParamW", lastResult()));
}

// ---- File and folder boxes: the shell's, in a single-threaded apartment.

// Runs `work` in a single-threaded apartment, which the shell's boxes
// need: the calling thread's own when it can enter one, otherwise (it is in
// the multithreaded apartment already) a thread of its own for this box.
template <typename Work>
auto inSingleThreadedApartment(const Work& work) -> decltype(work()) {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (SUCCEEDED(hr)) {
    struct Leave {
      ~Leave() { CoUninitialize(); }
    } leave;
    return work();
  }
  if (hr != RPC_E_CHANGED_MODE) return fail(dialogError("CoInitializeEx", hr));
  std::optional<decltype(work())> outcome;
  std::thread box([&] { outcome.emplace(inSingleThreadedApartment(work)); });
  box.join();
  return std::move(*outcome);
}

enum class Pick { File, Files, Folder, NewFile };

struct CoTaskFree {
  void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};

Result<std::string> itemPath(IShellItem* item) {
  wchar_t* raw = nullptr;
  const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &raw);
  const std::unique_ptr<wchar_t, CoTaskFree> name(raw);
  if (FAILED(hr)) return fail(dialogError("IShellItem::GetDisplayName", hr));
  return win32::narrow(name.get());
}

// The save box adds this extension to a name typed without one: the first
// filter's first pattern when it names one plain extension ("*.zip").
std::wstring defaultExtension(const std::vector<FileFilter>& filters) {
  if (filters.empty() || filters.front().patterns.empty()) return L"";
  const std::string_view pattern = filters.front().patterns.front();
  if (!pattern.starts_with("*.")) return L"";
  const std::string_view extension = pattern.substr(2);
  if (extension.empty() || extension.find_first_of("*?;.") != std::string_view::npos) return L"";
  return widen(extension);
}

// The folder the box opens in, and the name it offers when the start is a
// file (or a file still to be made). A start that cannot be read is only
// not used.
void startAt(IFileDialog* box, const fs::path& start, Pick pick) {
  if (start.empty()) return;
  std::error_code ec;
  const fs::path full = fs::absolute(start, ec);
  if (ec) return;
  const DWORD attributes = GetFileAttributesW(full.c_str());
  fs::path folder = full;
  std::wstring name;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    folder = full.parent_path();
    name = full.filename().wstring();
  }
  ComRef<IShellItem> item;
  if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, __uuidof(IShellItem), item.putVoid()))) {
    box->SetFolder(item.get());
  }
  if (!name.empty() && pick != Pick::Folder) box->SetFileName(name.c_str());
}

Result<std::vector<std::string>> showFileBox(const FileDialog& dialog, Pick pick) {
  ComRef<IFileDialog> box;
  HRESULT hr = CoCreateInstance(pick == Pick::NewFile ? __uuidof(FileSaveDialog) : __uuidof(FileOpenDialog), nullptr,
                                CLSCTX_INPROC_SERVER, __uuidof(IFileDialog), box.putVoid());
  if (FAILED(hr)) return fail(dialogError("CoCreateInstance", hr));

  FILEOPENDIALOGOPTIONS options = 0;
  hr = box->GetOptions(&options);
  if (FAILED(hr)) return fail(dialogError("IFileDialog::GetOptions", hr));
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  switch (pick) {
    case Pick::File: options |= FOS_FILEMUSTEXIST; break;
    case Pick::Files: options |= FOS_FILEMUSTEXIST | FOS_ALLOWMULTISELECT; break;
    case Pick::Folder: options |= FOS_PICKFOLDERS; break;
    case Pick::NewFile: options |= FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN; break;
  }
  hr = box->SetOptions(options);
  if (FAILED(hr)) return fail(dialogError("IFileDialog::SetOptions", hr));

  // The box matches the patterns ignoring case, as the contract asks.
  std::vector<std::wstring> names;
  std::vector<std::wstring> patternLists;
  if (pick != Pick::Folder && !dialog.filters.empty()) {
    for (const FileFilter& filter : dialog.filters) {
      names.push_back(widen(filter.name));
      std::wstring list;
      for (const std::string& pattern : filter.patterns) list += (list.empty() ? L"" : L";") + widen(pattern);
      patternLists.push_back(std::move(list));
    }
    std::vector<COMDLG_FILTERSPEC> table;
    for (size_t i = 0; i < names.size(); ++i) table.push_back({names[i].c_str(), patternLists[i].c_str()});
    hr = box->SetFileTypes(static_cast<UINT>(table.size()), table.data());
    if (FAILED(hr)) return fail(dialogError("IFileDialog::SetFileTypes", hr));
    box->SetFileTypeIndex(1);
    if (const std::wstring extension = defaultExtension(dialog.filters); pick == Pick::NewFile && !extension.empty()) {
      box->SetDefaultExtension(extension.c_str());
    }
  }
  startAt(box.get(), dialog.initialPath, pick);

  hr = box->Show(nullptr);
  if (FAILED(hr)) return fail(dialogError("IFileDialog::Show", hr));

  std::vector<std::string> chosen;
  if (pick == Pick::Files) {
    ComRef<IFileOpenDialog> open;
    hr = box->QueryInterface(__uuidof(IFileOpenDialog), open.putVoid());
    if (FAILED(hr)) return fail(dialogError("IFileOpenDialog", hr));
    ComRef<IShellItemArray> items;
    hr = open->GetResults(items.put());
    if (FAILED(hr)) return fail(dialogError("IFileOpenDialog::GetResults", hr));
    DWORD count = 0;
    hr = items->GetCount(&count);
    if (FAILED(hr)) return fail(dialogError("IShellItemArray::GetCount", hr));
    for (DWORD i = 0; i < count; ++i) {
      ComRef<IShellItem> item;
      hr = items->GetItemAt(i, item.put());
      if (FAILED(hr)) return fail(dialogError("IShellItemArray::GetItemAt", hr));
      ASSIGN_OR_RETURN(std::string path, itemPath(item.get()));
      chosen.push_back(std::move(path));
    }
  } else {
    ComRef<IShellItem> item;
    hr = box->GetResult(item.put());
    if (FAILED(hr)) return fail(dialogError("IFileDialog::GetResult", hr));
    ASSIGN_OR_RETURN(std::string path, itemPath(item.get()));
    chosen.push_back(std::move(path));
  }
  return chosen;
}

Result<std::vector<std::string>> pick(const FileDialog& dialog, Pick what) {
  return inSingleThreadedApartment([&] { return showFileBox(dialog, what); });
}

Result<std::string> pickOne(const FileDialog& dialog, Pick what) {
  ASSIGN_OR_RETURN(std::vector<std::string> chosen, pick(dialog, what));
  if (chosen.empty()) return fail(DialogCanceled());
  return std::move(chosen.front());
}

class Win32Dialogs final : public Dialogs {
 public:
  Status Message(MessageIcon icon, std::string_view title, std::string_view text) override {
    return showBox(icon, titleOr(title), widen(text));
  }

  Status Question(std::string_view text) override { return showBox(std::nullopt, programTitle(), widen(text)); }

  Result<std::string> Entry(std::string_view text, std::string_view preset) override {
    InputBox box;
    box.field = Field::Text;
    box.title = programTitle();
    box.text = widen(text);
    box.preset = widen(preset);
    TRY(runInput(box));
    return win32::narrow(box.answer);
  }

  Result<std::string> Password(std::string_view title) override {
    InputBox box;
    box.field = Field::Password;
    box.title = titleOr(title);
    const Status shown = runInput(box);
    std::string password = win32::narrow(box.answer);
    SecureZeroMemory(box.answer.data(), box.answer.size() * sizeof(wchar_t));
    if (!shown) return std::unexpected(shown.error());
    return password;
  }

  Result<std::string> OpenFile(const FileDialog& dialog) override { return pickOne(dialog, Pick::File); }
  Result<std::vector<std::string>> OpenFiles(const FileDialog& dialog) override { return pick(dialog, Pick::Files); }
  Result<std::string> OpenFolder(const FileDialog& dialog) override { return pickOne(dialog, Pick::Folder); }
  Result<std::string> SaveFile(const FileDialog& dialog) override { return pickOne(dialog, Pick::NewFile); }

  Result<std::string> Choose(std::string_view title, std::string_view text,
                             std::span<const std::string> items) override {
    InputBox box;
    box.field = Field::List;
    box.title = titleOr(title);
    box.text = widen(text);
    for (const std::string& item : items) box.items.push_back(widen(item));
    TRY(runInput(box));
    if (box.chosen < 0 || static_cast<size_t>(box.chosen) >= items.size()) return fail(DialogCanceled());
    return items[static_cast<size_t>(box.chosen)];
  }
};

}  // namespace

Dialogs& SystemDialogs() {
  static Win32Dialogs dialogs;
  return dialogs;
}

}  // namespace rix::platform
