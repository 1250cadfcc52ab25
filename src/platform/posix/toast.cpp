// Toasts on this system: the desktop's notification service on the session
// bus. Buttons become the notification's actions. Windows opens a button's
// URL itself when it is pressed, whenever that is; here a small detached
// process takes that part: it sends the notification, reports the outcome
// to the tool, then waits for the press and opens the URL with the
// desktop's opener ("xdg-open"). It ends when the notification is closed or
// answered, when the bus goes away, or after a day.
#include "platform/toast.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/shared_library.h"

extern char** environ;

namespace rix::platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kObject = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr std::uint64_t kCallTimeoutUs = 25'000'000;
constexpr auto kWaiterLifetime = std::chrono::hours(24);

// libsystemd, opened when the first notification is shown rather than at
// every start of the tool; without it there is no bus to reach a service on.
#define SYNC_SD_BUS_FUNCTIONS(X) \
  X(open_user)                   \
  X(flush_close_unref)           \
  X(message_unref)               \
  X(slot_unref)                  \
  X(error_free)                  \
  X(error_is_set)                \
  X(error_has_names_sentinel)    \
  X(call_method)                 \
  X(call)                        \
  X(message_new_method_call)     \
  X(message_append)              \
  X(message_open_container)      \
  X(message_close_container)     \
  X(message_enter_container)     \
  X(message_read)                \
  X(match_signal)                \
  X(process)                     \
  X(wait)

struct SdBusApi {
#define SYNC_SD_BUS_MEMBER(name) decltype(&::sd_bus_##name) name;
  SYNC_SD_BUS_FUNCTIONS(SYNC_SD_BUS_MEMBER)
#undef SYNC_SD_BUS_MEMBER
};

Status fillSdBusApi(const SharedLibrary& library, SdBusApi& table) {
#define SYNC_RESOLVE(name) TRY(library.resolve(table.name, "sd_bus_" #name));
  SYNC_SD_BUS_FUNCTIONS(SYNC_RESOLVE)
#undef SYNC_RESOLVE
  return {};
}

const Result<SdBusApi>& loadSdBus() { return LoadOnce<SdBusApi, fillSdBusApi>(SYNC_SYSTEMD_FILE); }

// The table once openBus has succeeded: every other call needs its bus.
const SdBusApi& sdBus() { return *loadSdBus(); }

struct BusClose {
  void operator()(sd_bus* bus) const { sdBus().flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sdBus().message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
struct SlotUnref {
  void operator()(sd_bus_slot* s) const { sdBus().slot_unref(s); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sdBus().error_free(&error); }
};

std::string errnoText(int negative) { return std::error_code(-negative, std::generic_category()).message(); }

Error noService(std::string_view reason) {
  return Error::withDetail(fmt::format("no notification service on the session bus: {}", reason),
                           NoNotificationService{});
}

bool unreachable(int negative) {
  return negative == -ENOENT || negative == -ECONNREFUSED || negative == -ENOTCONN || negative == -ECONNRESET ||
         negative == -ENOMEDIUM || negative == -EHOSTDOWN;
}

// The failure of a call to the service: no service (or no bus) is its own error.
Error callError(std::string_view method, int r, const BusError& e) {
  if (sdBus().error_has_names_sentinel(&e.error, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER,
                                       SD_BUS_ERROR_NO_SERVER, SD_BUS_ERROR_DISCONNECTED, nullptr) ||
      unreachable(r)) {
    return noService(sdBus().error_is_set(&e.error) && e.error.message ? e.error.message : errnoText(r));
  }
  if (sdBus().error_is_set(&e.error)) {
    return Error(fmt::format("notification {}: {}: {}", method, e.error.name, e.error.message ? e.error.message : ""));
  }
  return Error(fmt::format("notification {}: {}", method, errnoText(r)));
}

Result<Bus> openBus() {
  if (const auto& api = loadSdBus(); !api) return fail(noService(api.error().message()));
  sd_bus* raw = nullptr;
  int r = sdBus().open_user(&raw);
  if (r < 0) return fail(noService(errnoText(r)));
  return Bus(raw);
}

// Whether the service reads the message as markup (then it is escaped).
Result<bool> readsMarkup(sd_bus* bus) {
  BusError e;
  sd_bus_message* reply = nullptr;
  int r = sdBus().call_method(bus, kService, kObject, kInterface, "GetCapabilities", &e.error, &reply, "");
  Message owned(reply);
  if (r < 0) return fail(callError("GetCapabilities", r, e));
  if ((r = sdBus().message_enter_container(reply, 'a', "s")) < 0) return fail(callError("GetCapabilities", r, e));
  bool markup = false;
  const char* cap = nullptr;
  while ((r = sdBus().message_read(reply, "s", &cap)) > 0) markup = markup || std::string_view(cap) == "body-markup";
  if (r < 0) return fail(callError("GetCapabilities", r, e));
  return markup;
}

std::string escapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Sends the notification; its id on success. Action keys are the buttons'
// positions, so a press can only ever open one of our own URLs.
Result<std::uint32_t> notify(sd_bus* bus, const ToastRequest& request) {
  ASSIGN_OR_RETURN(bool markup, readsMarkup(bus));
  const std::string body = markup ? escapeMarkup(request.message) : request.message;

  sd_bus_message* raw = nullptr;
  int r = sdBus().message_new_method_call(bus, &raw, kService, kObject, kInterface, "Notify");
  Message call(raw);
  auto check = [&](int result) { r = result < 0 ? result : r; };
  if (r >= 0) {
    check(sdBus().message_append(raw, "susss", request.appId.c_str(), std::uint32_t{0}, "", request.title.c_str(),
                                body.c_str()));
    check(sdBus().message_open_container(raw, 'a', "s"));
    for (std::size_t i = 0; i < request.buttons.size(); ++i) {
      check(sdBus().message_append(raw, "ss", std::to_string(i).c_str(), request.buttons[i].label.c_str()));
    }
    check(sdBus().message_close_container(raw));
    check(sdBus().message_open_container(raw, 'a', "{sv}"));
    if (request.sound.empty()) {
      check(sdBus().message_append(raw, "{sv}", "suppress-sound", "b", 1));
    } else {
      check(sdBus().message_append(raw, "{sv}", "sound-name", "s", request.sound.c_str()));
    }
    check(sdBus().message_close_container(raw));
    check(sdBus().message_append(raw, "i", std::int32_t{-1}));
  }
  // Texts that are not UTF-8 are refused here, before anything is sent.
  if (r < 0) return fail(Error(fmt::format("notification Notify: {}", errnoText(r)), common::errors::Kind::InvalidArgument));

  BusError e;
  sd_bus_message* reply = nullptr;
  r = sdBus().call(bus, raw, kCallTimeoutUs, &e.error, &reply);
  Message answer(reply);
  if (r < 0) return fail(callError("Notify", r, e));
  std::uint32_t id = 0;
  if ((r = sdBus().message_read(reply, "u", &id)) < 0) return fail(callError("Notify", r, e));
  return id;
}

// Only a text that starts as an absolute URI is handed to the opener, so
// it can never be read as one of the opener's options.
bool isAbsoluteUri(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (std::size_t i = 1; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return true;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

void openUrl(const std::string& url) {
  if (!isAbsoluteUri(url)) return;
  std::string opener = "xdg-open";
  std::string arg = url;
  char* argv[] = {opener.data(), arg.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
}

struct Waiting {
  std::uint32_t id = 0;
  const std::vector<ToastButton>* buttons = nullptr;
  bool done = false;
};

int onAction(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* w = static_cast<Waiting*>(userdata);
  std::uint32_t id = 0;
  const char* key = nullptr;
  if (sdBus().message_read(m, "us", &id, &key) < 0 || id != w->id) return 0;
  const std::string_view k(key);
  for (std::size_t i = 0; i < w->buttons->size(); ++i) {
    if (k == std::to_string(i)) openUrl((*w->buttons)[i].url);
  }
  w->done = true;
  return 0;
}

int onClosed(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* w = static_cast<Waiting*>(userdata);
  std::uint32_t id = 0, reason = 0;
  if (sdBus().message_read(m, "uu", &id, &reason) >= 0 && id == w->id) w->done = true;
  return 0;
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The report the waiter gives the tool: "0" sent, "1<text>" failed, "2<text>"
// no notification service.
std::string report(const Result<std::uint32_t>& sent) {
  if (sent) return "0";
  return (common::errors::as<NoNotificationService>(sent.error()) ? "2" : "1") + sent.error().message();
}

[[noreturn]] void runWaiter(const ToastRequest& request, int reportFd) {
  // Nothing of the tool's stays open here: a pipe the tool's caller reads to
  // its end must not wait for this process.
  int keep = fcntl(reportFd, F_DUPFD, 3);
  int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
  dup2(keep, 3);
  close_range(4, ~0U, 0);

  Waiting waiting{0, &request.buttons, false};
  Bus bus;
  sd_bus_slot* actionSlot = nullptr;
  sd_bus_slot* closedSlot = nullptr;
  Result<std::uint32_t> outcome = [&]() -> Result<std::uint32_t> {
    ASSIGN_OR_RETURN(bus, openBus());
    // Listen before sending, so that no answer can come unseen.
    int r = sdBus().match_signal(bus.get(), &actionSlot, kService, kObject, kInterface, "ActionInvoked", onAction,
                                &waiting);
    if (r >= 0) {
      r = sdBus().match_signal(bus.get(), &closedSlot, kService, kObject, kInterface, "NotificationClosed", onClosed,
                              &waiting);
    }
    if (r < 0) return fail(unreachable(r) ? noService(errnoText(r)) : Error("notification match: " + errnoText(r)));
    return notify(bus.get(), request);
  }();
  Slot action(actionSlot), closed(closedSlot);
  writeAll(3, report(outcome));
  close(3);
  if (!outcome) _exit(0);
  waiting.id = *outcome;

  const auto deadline = std::chrono::steady_clock::now() + kWaiterLifetime;
  while (!waiting.done) {
    int r = sdBus().process(bus.get(), nullptr);
    if (r < 0) break;
    if (r > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (sdBus().wait(bus.get(), static_cast<std::uint64_t>(left.count())) < 0) break;
  }
  _exit(0);
}

Status showWithWaiter(const ToastRequest& request) {
  // Loaded before the fork: the waiter must not take the loader's locks,
  // which another thread of the tool may hold at that moment.
  if (const auto& api = loadSdBus(); !api) return fail(noService(api.error().message()));
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(Error("notification: cannot create a pipe: " + errnoText(-errno)));
  pid_t child = fork();
  if (child < 0) {
    int saved = errno;
    close(fds[0]);
    close(fds[1]);
    return fail(Error("notification: cannot start the waiter: " + errnoText(-saved)));
  }
  if (child == 0) {
    close(fds[0]);
    setsid();
    pid_t waiter = fork();
    if (waiter != 0) _exit(waiter < 0 ? 1 : 0);
    runWaiter(request, fds[1]);
  }
  close(fds[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::string answer;
  char buffer[512];
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (answer.empty()) return fail(Error("notification: the waiter ended without an answer"));
  if (answer[0] == '0') return {};
  if (answer[0] == '2') return fail(Error::withDetail(answer.substr(1), NoNotificationService{}));
  return fail(Error(answer.substr(1)));
}

}  // namespace

Status Toast::show(const ToastRequest& request) {
  if (!request.buttons.empty()) return showWithWaiter(request);
  ASSIGN_OR_RETURN(Bus bus, openBus());
  TRY(notify(bus.get(), request));
  return {};
}

}  // namespace rix::platform
