#include "platform/process_runner.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "platform/console.h"
#include "platform/os_error.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/wide.h"

namespace rix::platform {
namespace {

using common::errors::fail;
using common::errors::Kind;
using Clock = std::chrono::steady_clock;

// The exit code of a child the runner killed: the code a kill gives on the
// tool's other systems, so that callers see one value wherever they run.
constexpr DWORD kKilledExitCode = 128 + 9;

// How much one read of a captured stream takes, and the pipe's buffer.
constexpr DWORD kChunk = 64 * 1024;

using win32::Handle;

std::string display(const std::filesystem::path& path) { return win32::narrow(path.native()); }

// A Win32 error number in the tool's words: the system's text with a lower
// case first letter, and `subject` where the system's text leaves "%1" to
// fill.
std::string describe(DWORD code, std::string_view subject = "the program") {
  std::string text = win32::error(code).message();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + subject.size())) {
    text.replace(at, 2, subject);
  }
  return text;
}

Error startError(const std::filesystem::path& program, DWORD code) {
  return systemError(fmt::format("cannot start {}: {}", display(program), describe(code, display(program.filename()))),
                     win32::error(code));
}

Error callError(std::string_view what, DWORD code) { return Error(fmt::format("{}: {}", what, describe(code))); }

template <typename Text>
bool hasNul(const Text& text) {
  return std::find(text.begin(), text.end(), typename Text::value_type{}) != text.end();
}

Status checkText(const ProcessRequest& request) {
  if (request.program.empty()) return fail("no program to run", Kind::InvalidArgument);
  bool nul = hasNul(request.program.native()) || hasNul(request.workingDirectory.native());
  for (const std::string& argument : request.arguments) nul = nul || hasNul(argument);
  for (const auto& [name, value] : request.environment) {
    if (name.empty() || name.find('=') != std::string::npos || hasNul(name)) {
      return fail(fmt::format("invalid environment variable name \"{}\"", name), Kind::InvalidArgument);
    }
    nul = nul || hasNul(value);
  }
  if (nul) {
    return fail(fmt::format("cannot start {}: text holds a NUL character", display(request.program)),
                Kind::InvalidArgument);
  }
  if (request.output == OutputHandling::IntoOutput) {
    return fail("standard output cannot go into itself", Kind::InvalidArgument);
  }
  return {};
}

// Checked here rather than left to process creation, so that a missing
// directory is told apart from a missing program.
Result<std::wstring> workingDirectory(const std::filesystem::path& dir) {
  auto invalid = [&](std::string_view reason) {
    return fail(fmt::format("working directory {}: {}", display(dir), reason), Kind::InvalidArgument);
  };
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(dir, ec);
  if (ec) full = dir;
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return invalid(describe(GetLastError()));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return invalid("not a directory");
  return full.native();
}

// One argument as the C runtime's parser (CommandLineToArgvW) reads it back:
// quoted when it is empty or holds white space or a quote; inside quotes a
// run of backslashes is doubled only where a quote follows it.
void appendArgument(std::wstring& line, std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// cmd.exe expands %NAME% inside quotes too. Each percent sign is written as
// itself followed by an empty cut of a variable that is always defined, so
// it can never pair with another one into a name.
void appendWithoutExpansion(std::wstring& line, wchar_t c) {
  if (c == L'%') line += L"%%cd:~,";
  line += c;
}

bool safeUnquotedForBatch(wchar_t c) {
  if (c >= 0x80) return !std::iswcntrl(static_cast<wint_t>(c));
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
         std::wstring_view(L"#$*+-./:?@\\_").find(c) != std::wstring_view::npos;
}

// One argument of a batch file. cmd.exe reads the line before the script
// does, so everything outside a small set of harmless characters is quoted,
// which keeps & | < > ^ ( ) from acting; quotes inside are doubled, which
// keeps cmd.exe's idea of what is quoted in step with the text. A line break
// cannot be passed at all: cmd.exe ends the command there.
Status appendBatchArgument(std::wstring& line, std::wstring_view argument, const std::filesystem::path& program) {
  if (argument.find_first_of(L"\r\n") != std::wstring_view::npos) {
    return fail(fmt::format("cannot start {}: an argument of a batch file holds a line break", display(program)),
                Kind::InvalidArgument);
  }
  const bool quote = argument.empty() || argument.back() == L'\\' ||
                     !std::all_of(argument.begin(), argument.end(), safeUnquotedForBatch);
  if (quote) line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      if (c == L'"') line.append(backslashes, L'\\').append(1, L'"');
      backslashes = 0;
    }
    appendWithoutExpansion(line, c);
  }
  if (quote) line.append(backslashes, L'\\').append(1, L'"');
  return {};
}

bool isBatchFile(const std::filesystem::path& program) {
  std::wstring extension = program.extension().native();
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return extension == L".bat" || extension == L".cmd";
}

// What CreateProcessW is given: the image to map, never searched for, and
// the command line it passes on.
struct Launch {
  std::wstring image;
  std::wstring commandLine;
};

Result<Launch> launchFor(const ProcessRequest& request, const std::filesystem::path& program) {
  if (program.native().find(L'"') != std::wstring::npos) return fail(startError(request.program, ERROR_INVALID_NAME));
  Launch launch;
  if (!isBatchFile(program)) {
    launch.image = program.native();
    launch.commandLine = L"\"" + request.program.native() + L"\"";
    for (const std::string& argument : request.arguments) {
      launch.commandLine += L' ';
      appendArgument(launch.commandLine, win32::widen(argument));
    }
    return launch;
  }
  // A batch file runs in the command processor from the system directory,
  // never one found through ComSpec or PATH. Without a script there, the
  // processor would start and fail, which is no start failure; so the
  // script is looked at first.
  const DWORD attributes = GetFileAttributesW(program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(startError(request.program, GetLastError()));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail(startError(request.program, ERROR_ACCESS_DENIED));
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return fail(startError(request.program, GetLastError()));
  launch.image = std::wstring(system, length) + L"\\cmd.exe";
  // /s: the outermost quotes around the command are removed and nothing
  // else is; /e:on for the cut syntax that keeps percent signs.
  launch.commandLine = L"cmd.exe /d /e:on /v:off /s /c \"\"";
  for (wchar_t c : program.native()) appendWithoutExpansion(launch.commandLine, c);
  launch.commandLine += L'"';
  for (const std::string& argument : request.arguments) {
    launch.commandLine += L' ';
    TRY(appendBatchArgument(launch.commandLine, win32::widen(argument), request.program));
  }
  launch.commandLine += L'"';
  return launch;
}

bool sameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The name of an entry "NAME=VALUE". The hidden per-drive entries
// ("=C:=C:\dir") begin with their '='.
std::wstring_view nameOf(std::wstring_view entry) {
  return entry.substr(0, entry.find(L'=', entry.empty() ? 0 : 1));
}

// The tool's own environment with `overrides` set, as a block of UTF-16
// entries sorted by name. Names compare without regard to case, as the
// system compares them.
std::wstring environmentBlock(const std::map<std::string, std::string>& overrides) {
  std::vector<std::wstring> entries;
  struct Strings {
    wchar_t* block = GetEnvironmentStringsW();
    ~Strings() {
      if (block != nullptr) FreeEnvironmentStringsW(block);
    }
  } own;
  std::vector<std::wstring> replaced;
  for (const auto& [name, value] : overrides) replaced.push_back(win32::widen(name));
  for (const wchar_t* entry = own.block; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    const std::wstring_view name = nameOf(text);
    if (std::none_of(replaced.begin(), replaced.end(), [&](const std::wstring& r) { return sameName(r, name); })) {
      entries.emplace_back(text);
    }
  }
  for (const auto& [name, value] : overrides) entries.push_back(win32::widen(name + "=" + value));
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const std::wstring_view x = nameOf(a), y = nameOf(b);
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) block.append(entry).append(1, L'\0');
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// A pipe whose reading end takes overlapped reads, so that both captured
// streams, the child and a stop are waited for together. The name is only
// used to open the writing end at once; a process that took it first makes
// the creation fail rather than be read.
struct Pipe {
  Handle read;
  Handle write;
};

Result<Pipe> makePipe() {
  static std::atomic<unsigned long> serial{0};
  DWORD failure = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::wstring name = L"\\\\.\\pipe\\rix-sync-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial.fetch_add(1)) + L"-" + std::to_wstring(GetTickCount64());
    Handle read(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                 kChunk, 0, nullptr));
    if (!read) {
      failure = GetLastError();
      if (failure == ERROR_ACCESS_DENIED || failure == ERROR_PIPE_BUSY) continue;  // the name is taken
      break;
    }
    Handle write(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write) {
      failure = GetLastError();
      break;
    }
    return Pipe{std::move(read), std::move(write)};
  }
  return fail(callError("cannot make a pipe", failure));
}

// An inheritable copy of `handle` for the child; the original keeps its own
// flags, so nothing else the tool starts can pick it up.
Result<Handle> inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return fail(callError("cannot pass a handle to the child", GetLastError()));
  }
  return Handle(copy);
}

Result<Handle> openNul(DWORD access) {
  Handle nul(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!nul) return fail(callError("cannot open NUL", GetLastError()));
  return nul;
}

// The tool's own standard stream for the child; nothing when the tool has
// none, as writing to it would go nowhere for the tool too.
Result<Handle> toolStream(DWORD which) {
  HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return openNul(GENERIC_WRITE);
  return inheritable(own);
}

// The attribute list that limits what the child inherits to its three
// standard handles.
class HandleList {
 public:
  HandleList() = default;
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  ~HandleList() {
    if (initialised_) DeleteProcThreadAttributeList(list());
  }

  Status set(std::vector<HANDLE> handles) {
    handles_ = std::move(handles);
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<unsigned char[]>(size);
    if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
      return fail(callError("cannot limit the child's handles", GetLastError()));
    }
    initialised_ = true;
    if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return fail(callError("cannot limit the child's handles", GetLastError()));
    }
    return {};
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get()); }

 private:
  std::unique_ptr<unsigned char[]> storage_;
  std::vector<HANDLE> handles_;  // read by the system until the process is created
  bool initialised_ = false;
};

// A job that ends every process in it when its last handle closes: the
// child and whatever it starts die together at a limit, and with the tool
// should the tool end first.
Result<Handle> makeJob() {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return fail(callError("cannot make a job for the child", GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return fail(callError("cannot make a job for the child", GetLastError()));
  }
  return job;
}

// The started child, not yet waited for. Until its handle is closed its
// process ID cannot be reused.
class Child {
 public:
  Child(Handle process, Handle job) : process_(std::move(process)), job_(std::move(job)) {}
  Child(Child&&) noexcept = default;
  Child& operator=(Child&&) = delete;
  ~Child() {
    if (process_) {
      kill();
      (void)wait();
    }
  }

  // Signalled once the child has ended.
  HANDLE process() const { return process_.get(); }

  // Its job, and the child itself in case it is outside the job.
  void kill() const {
    if (job_) TerminateJobObject(job_.get(), kKilledExitCode);
    TerminateProcess(process_.get(), kKilledExitCode);
  }

  // Waits for the child to end; its exit code.
  int wait() {
    WaitForSingleObject(process_.get(), INFINITE);
    DWORD code = 0;
    const bool known = GetExitCodeProcess(process_.get(), &code);
    process_.reset();
    return known ? static_cast<int>(code) : -1;
  }

  // Processes the child left running when it was not killed go on running,
  // as they would had it not been put in a job.
  void spareTheRest() {
    if (!job_) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

 private:
  Handle process_;
  Handle job_;
};

Result<Child> spawn(const ProcessRequest& request, bool killable, const Pipe* out, const Pipe* err) {
  std::wstring directory;
  if (!request.workingDirectory.empty()) {
    ASSIGN_OR_RETURN(directory, workingDirectory(request.workingDirectory));
  }
  // The program is found from the tool's directory even when the child
  // starts in another.
  std::error_code ec;
  std::filesystem::path program = std::filesystem::absolute(request.program, ec);
  if (ec) program = request.program;
  ASSIGN_OR_RETURN(Launch launch, launchFor(request, program));

  ASSIGN_OR_RETURN(Handle nul, openNul(GENERIC_READ));
  ASSIGN_OR_RETURN(Handle input, inheritable(nul.get()));
  Handle output, error;
  if (out != nullptr) {
    ASSIGN_OR_RETURN(output, inheritable(out->write.get()));
  } else {
    ASSIGN_OR_RETURN(output, toolStream(STD_OUTPUT_HANDLE));
  }
  if (err != nullptr) {
    ASSIGN_OR_RETURN(error, inheritable(err->write.get()));
  } else if (request.error != OutputHandling::IntoOutput) {
    ASSIGN_OR_RETURN(error, toolStream(STD_ERROR_HANDLE));
  }
  HANDLE errorHandle = error ? error.get() : output.get();

  HandleList handles;
  std::vector<HANDLE> passed = {input.get(), output.get()};
  if (errorHandle != output.get()) passed.push_back(errorHandle);
  TRY(handles.set(std::move(passed)));

  Handle job;
  if (killable) {
    ASSIGN_OR_RETURN(job, makeJob());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output.get();
  startup.StartupInfo.hStdError = errorHandle;
  startup.lpAttributeList = handles.list();

  std::wstring environment;
  if (!request.environment.empty()) environment = environmentBlock(request.environment);
  // A child that may be killed is in its job before it runs a single
  // instruction, and so is everything it starts.
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (killable) flags |= CREATE_SUSPENDED;

  if (request.output == OutputHandling::Inherit || request.error == OutputHandling::Inherit) {
    // What the tool wrote itself comes before what the child writes.
    std::fflush(stdout);
    std::fflush(stderr);
  }
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(launch.image.c_str(), launch.commandLine.data(), nullptr, nullptr, TRUE, flags,
                      environment.empty() ? nullptr : environment.data(),
                      directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &created)) {
    DWORD failure = GetLastError();
    // A directory is refused for what it is, whatever the system's own
    // complaint about mapping one.
    const DWORD attributes = GetFileAttributesW(launch.image.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      failure = ERROR_ACCESS_DENIED;
    }
    return fail(startError(request.program, failure));
  }
  Handle thread(created.hThread);
  Handle process(created.hProcess);
  if (killable) {
    if (!AssignProcessToJobObject(job.get(), process.get())) {
      const DWORD failure = GetLastError();
      Child never(std::move(process), Handle());
      return fail(callError("cannot put the child in its job", failure));
    }
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      const DWORD failure = GetLastError();
      Child never(std::move(process), std::move(job));
      return fail(callError("cannot start the child", failure));
    }
  }
  return Child(std::move(process), std::move(job));
}

bool captured(OutputHandling handling) {
  return handling == OutputHandling::Capture || handling == OutputHandling::CaptureAndCopy;
}

// Every writer has closed its end.
bool endOfStream(DWORD failure) { return failure == ERROR_BROKEN_PIPE || failure == ERROR_PIPE_NOT_CONNECTED; }

// One captured stream of the child, with at most one read outstanding. It
// is not moved once a read has started: the system writes into it.
class Capture {
 public:
  enum class Read { Data, Nothing, End };

  Capture(Handle pipe, std::string* into, bool copy, StandardStream toolStream)
      : pipe_(std::move(pipe)), into_(into), copy_(copy), toolStream_(toolStream) {}
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture() { cancel(); }

  Status init() {
    event_ = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event_) return fail(callError("cannot make an event", GetLastError()));
    return {};
  }

  bool open() const { return static_cast<bool>(pipe_); }
  std::size_t size() const { return into_->size(); }
  // Signalled when the outstanding read has finished.
  HANDLE event() const { return event_.get(); }

  // Starts a read unless one is outstanding; End when the writers are gone.
  Result<Read> start() {
    if (pending_ || !pipe_) return pipe_ ? Read::Nothing : Read::End;
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    ResetEvent(event_.get());
    if (ReadFile(pipe_.get(), buffer_.get(), kChunk, nullptr, &overlapped_) || GetLastError() == ERROR_IO_PENDING) {
      pending_ = true;
      return Read::Nothing;
    }
    const DWORD failure = GetLastError();
    if (endOfStream(failure)) {
      pipe_.reset();
      return Read::End;
    }
    return fail(callError("cannot read the output of the child", failure));
  }

  // Takes what the outstanding read brought, if it has finished.
  Result<Read> finish() {
    if (!pending_) return pipe_ ? Read::Nothing : Read::End;
    DWORD got = 0;
    if (!GetOverlappedResult(pipe_.get(), &overlapped_, &got, FALSE)) {
      const DWORD failure = GetLastError();
      if (failure == ERROR_IO_INCOMPLETE) return Read::Nothing;
      pending_ = false;
      if (endOfStream(failure)) {
        pipe_.reset();
        return Read::End;
      }
      return fail(callError("cannot read the output of the child", failure));
    }
    pending_ = false;
    // A writer may write nothing, which reads as nothing and is no end.
    const std::string_view piece(buffer_.get(), got);
    into_->append(piece);
    if (copy_ && !piece.empty()) Console::write(toolStream_, piece);
    return Read::Data;
  }

  // Takes what is there now without waiting: the outstanding read if it
  // has finished, or a new one if it finishes at once.
  Result<Read> readNow() {
    if (!pending_) {
      ASSIGN_OR_RETURN(Read started, start());
      if (started == Read::End) return Read::End;
    }
    if (WaitForSingleObject(event_.get(), 0) != WAIT_OBJECT_0) return Read::Nothing;
    return finish();
  }

  // Gives up the outstanding read; the buffer is free once this returns.
  void cancel() {
    if (!pending_) return;
    CancelIoEx(pipe_.get(), &overlapped_);
    DWORD got = 0;
    GetOverlappedResult(pipe_.get(), &overlapped_, &got, TRUE);
    pending_ = false;
  }

 private:
  Handle pipe_;
  Handle event_;
  OVERLAPPED overlapped_{};
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kChunk);
  bool pending_ = false;
  std::string* into_;
  bool copy_;
  StandardStream toolStream_;
};

// Wakes the wait for the child when the caller asks to stop.
struct Waker {
  HANDLE event;
  void operator()() const { SetEvent(event); }
};

bool signalled(HANDLE handle) { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

}  // namespace

Result<ProcessResult> ProcessRunner::run(const ProcessRequest& request) {
  TRY(checkText(request));
  ProcessResult result;
  std::optional<Clock::time_point> deadline;
  if (request.timeLimit) {
    if (request.timeLimit->count() <= 0) {
      result.timedOut = true;
      return result;
    }
    // A limit beyond what the clock can count is no earlier than its end.
    const Clock::time_point now = Clock::now();
    const auto room = std::chrono::floor<std::chrono::milliseconds>(Clock::time_point::max() - now);
    deadline = *request.timeLimit < room ? now + *request.timeLimit : Clock::time_point::max();
  }
  if (request.stop.stop_requested()) {
    result.stopped = true;
    return result;
  }

  std::optional<Pipe> outPipe, errPipe;
  if (captured(request.output)) {
    ASSIGN_OR_RETURN(outPipe, makePipe());
  }
  if (captured(request.error)) {
    ASSIGN_OR_RETURN(errPipe, makePipe());
  }

  // Without a limit or a stop the child is never killed, and what it leaves
  // running is none of the runner's business.
  const bool killable = deadline.has_value() || request.stop.stop_possible() || request.outputLimit.has_value();
  ASSIGN_OR_RETURN(Child child, spawn(request, killable, outPipe ? &*outPipe : nullptr, errPipe ? &*errPipe : nullptr));

  std::vector<std::unique_ptr<Capture>> captures;
  if (outPipe) {
    outPipe->write.reset();
    captures.push_back(std::make_unique<Capture>(std::move(outPipe->read), &result.output,
                                                 request.output == OutputHandling::CaptureAndCopy,
                                                 StandardStream::Output));
  }
  if (errPipe) {
    errPipe->write.reset();
    captures.push_back(std::make_unique<Capture>(std::move(errPipe->read), &result.error,
                                                 request.error == OutputHandling::CaptureAndCopy,
                                                 StandardStream::Error));
  }
  for (auto& capture : captures) TRY(capture->init());

  // Declared after the event it sets, so it goes first.
  Handle wake;
  std::optional<std::stop_callback<Waker>> onStop;
  if (request.stop.stop_possible()) {
    wake = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!wake) return fail(callError("cannot make an event", GetLastError()));
    onStop.emplace(request.stop, Waker{wake.get()});
  }

  bool childGone = false;
  bool killed = false;
  // `why` is the result's flag for the reason.
  auto killNow = [&](bool& why) {
    child.kill();
    killed = true;
    why = true;
  };
  auto overLimit = [&](const Capture& c) { return request.outputLimit && c.size() > *request.outputLimit; };
  auto streamsOpen = [&] {
    return std::any_of(captures.begin(), captures.end(), [](const auto& c) { return c->open(); });
  };

  // After a kill, reading ends with the child: a process outside the job
  // may hold a stream open for as long as it likes.
  while (!(childGone && (killed || !streamsOpen()))) {
    DWORD timeout = INFINITE;
    if (deadline && !killed) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        killNow(result.timedOut);
        continue;
      }
      timeout = static_cast<DWORD>(std::min<decltype(left)>(left, INFINITE - 1));
    }
    std::vector<HANDLE> waits;
    if (wake && !killed) waits.push_back(wake.get());
    if (!childGone) waits.push_back(child.process());
    for (auto& c : captures) {
      TRY(c->start());
      if (c->open()) waits.push_back(c->event());
    }
    if (waits.empty()) continue;  // the last stream ended just now
    const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, timeout);
    if (woke == WAIT_FAILED) return fail(callError("cannot wait for the child", GetLastError()));
    if (woke == WAIT_TIMEOUT) continue;
    // Everything that is ready, not only the first: a stream that never
    // rests must not keep the others or a stop waiting.
    if (wake && !killed && signalled(wake.get())) killNow(result.stopped);
    if (!childGone && signalled(child.process())) childGone = true;
    for (auto& c : captures) {
      if (!c->open() || !signalled(c->event())) continue;
      TRY(c->finish());
      if (!killed && overLimit(*c)) killNow(result.outputLimitExceeded);
    }
  }
  // What a killed child wrote before it ended is kept; a pipe that a process
  // outside the job keeps filling is read no further than what is there,
  // and a stream over the output limit no further at all.
  for (auto& c : captures) {
    for (int reads = 0; reads < 16 && c->open() && !overLimit(*c); ++reads) {
      ASSIGN_OR_RETURN(Capture::Read read, c->readNow());
      if (read != Capture::Read::Data) break;
    }
    c->cancel();
  }
  result.exitCode = child.wait();
  if (!killed) child.spareTheRest();
  return result;
}

}  // namespace rix::platform
