/*
 * Drives a private D-Bus session through sd-bus. The constructor starts dbus-daemon on a socket in
 * a temporary directory and, when asked, python3-dbusmock's notification template, then waits
 * until that service owns its bus name. Each query opens its own client connection. received()
 * asks the mock for its recorded calls and decodes the argument arrays of the Notify calls.
 * press() and dismiss() make the mock emit ActionInvoked or NotificationClosed, as the desktop
 * would. The Bus and Message owners release the sd-bus objects on every return path.
 */
#include "support/servers/notification_service.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

namespace rix::testing {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kObject = "/org/freedesktop/Notifications";

// Flushing before closing sends any queued outgoing messages before the connection goes away.
struct BusClose {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// Uses the D-Bus error when the call filled one, taking its message or else its name. Otherwise
// the negative errno from sd-bus becomes text, e.g. r = -2 gives "No such file or directory".
Error busFailure(std::string_view what, int r, const sd_bus_error* e = nullptr) {
  if (e != nullptr && sd_bus_error_is_set(e)) return Error(fmt::format("{}: {}", what, e->message ? e->message : e->name));
  return Error(fmt::format("{}: {}", what, std::error_code(-r, std::generic_category()).message()));
}

// Each step runs only if the one before succeeded, and the Bus owner frees a half-built connection
// on failure. Bus-client mode makes sd-bus do the Hello handshake, which calls to named services
// need.
Result<Bus> connect(const std::string& address) {
  sd_bus* raw = nullptr;
  int r = sd_bus_new(&raw);
  Bus bus(raw);
  if (r >= 0) r = sd_bus_set_address(raw, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(raw, 1);
  if (r >= 0) r = sd_bus_start(raw);
  if (r < 0) return fail(busFailure("connect to the test bus", r));
  return bus;
}

// Waits, without polling, until `name` has an owner on the bus.
Status waitForName(sd_bus* bus, std::chrono::seconds bound) {
  sd_bus_slot* slot = nullptr;
  // The match is installed before the first NameHasOwner call, so a NameOwnerChanged sent after an
  // answer still wakes the wait. No callback is given: the signal only serves to wake sd_bus_wait.
  int r = sd_bus_match_signal(bus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameOwnerChanged", nullptr, nullptr);
  if (r < 0) return fail(busFailure("match NameOwnerChanged", r));
  // Dropping the slot removes the match when the function returns.
  std::unique_ptr<sd_bus_slot, decltype(&sd_bus_slot_unref)> owned(slot, &sd_bus_slot_unref);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &e, &reply, "s", kName);
    Message answer(reply);
    sd_bus_error_free(&e);
    int has = 0;
    // A failed call or a false answer is not an error here, because the service may still be
    // starting. The loop waits instead.
    if (r >= 0 && sd_bus_message_read(reply, "b", &has) >= 0 && has) return {};
    // A change may already have been read along with the answer: ask again.
    if (sd_bus_process(bus, nullptr) > 0) continue;
    // The remaining time goes to sd_bus_wait in microseconds. The wait returns on any incoming
    // traffic, so every wake-up asks NameHasOwner again until the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(Error("the notification service did not appear on the bus"));
    sd_bus_wait(bus, static_cast<std::uint64_t>(left.count()));
  }
}

// One variant holding text, an unsigned or a boolean, as text.
Result<std::string> readScalarVariant(sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  // Peeks at the variant's inner signature and reads s, b, u or i as text. Any other content is
  // skipped and shown as its signature in parentheses, e.g. a byte array becomes "(ay)".
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r <= 0 || type != 'v') return fail(Error("expected a variant"));
  if ((r = sd_bus_message_enter_container(m, 'v', contents)) < 0) return fail(busFailure("enter variant", r));
  std::string out;
  const std::string_view c(contents);
  if (c == "s") {
    const char* s = nullptr;
    r = sd_bus_message_read(m, "s", &s);
    // A null string reads as "".
    out = s ? s : "";
  } else if (c == "b") {
    int b = 0;
    r = sd_bus_message_read(m, "b", &b);
    out = b ? "true" : "false";
  } else if (c == "u") {
    std::uint32_t u = 0;
    r = sd_bus_message_read(m, "u", &u);
    out = std::to_string(u);
  } else if (c == "i") {
    std::int32_t i = 0;
    r = sd_bus_message_read(m, "i", &i);
    out = std::to_string(i);
  } else {
    r = sd_bus_message_skip(m, contents);
    out = fmt::format("({})", contents);
  }
  if (r < 0) return fail(busFailure("read variant", r));
  // Leaving the variant moves the read position to the next argument.
  sd_bus_message_exit_container(m);
  return out;
}

// The mock records Notify's arguments as an array of variants in Notify's order: app name,
// replaces id, icon, summary, body, actions, hints and timeout. Replaces id and icon are read only
// to move past them.
Result<ReceivedNotification> readNotify(sd_bus_message* m) {
  ReceivedNotification n;
  int r = sd_bus_message_enter_container(m, 'a', "v");
  if (r < 0) return fail(busFailure("enter arguments", r));
  ASSIGN_OR_RETURN(n.appName, readScalarVariant(m));
  ASSIGN_OR_RETURN(std::string replaces, readScalarVariant(m));
  ASSIGN_OR_RETURN(std::string icon, readScalarVariant(m));
  ASSIGN_OR_RETURN(n.title, readScalarVariant(m));
  ASSIGN_OR_RETURN(n.body, readScalarVariant(m));
  (void)replaces;
  (void)icon;
  // Actions are one string array holding key and label alternately, e.g. ["ok","OK","no","No"]
  // gives two pairs.
  if ((r = sd_bus_message_enter_container(m, 'v', "as")) < 0) return fail(busFailure("enter actions", r));
  if ((r = sd_bus_message_enter_container(m, 'a', "s")) < 0) return fail(busFailure("enter actions", r));
  for (;;) {
    const char* key = nullptr;
    const char* label = nullptr;
    r = sd_bus_message_read(m, "s", &key);
    // A return of 0 means the array has ended.
    if (r <= 0) break;
    // An odd number of strings leaves a key with no label, which is reported as an error.
    if ((r = sd_bus_message_read(m, "s", &label)) <= 0) return fail(Error("an action without a label"));
    n.actions.emplace_back(key, label);
  }
  // Leaves the string array, then the variant around it.
  sd_bus_message_exit_container(m);
  sd_bus_message_exit_container(m);
  if ((r = sd_bus_message_enter_container(m, 'v', "a{sv}")) < 0) return fail(busFailure("enter hints", r));
  if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return fail(busFailure("enter hints", r));
  // Entering returns 0 after the last dictionary entry, which ends the loop. A hint name seen
  // twice keeps its last value.
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* name = nullptr;
    if ((r = sd_bus_message_read(m, "s", &name)) < 0) return fail(busFailure("read hint", r));
    std::string key = name;
    ASSIGN_OR_RETURN(n.hints[key], readScalarVariant(m));
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  sd_bus_message_exit_container(m);
  // The timeout is skipped. The final exit leaves the argument array, so the reply stands at the
  // end of this call's record.
  if ((r = sd_bus_message_skip(m, "v")) < 0) return fail(busFailure("skip timeout", r));
  sd_bus_message_exit_container(m);
  return n;
}

// Builds a Mock.EmitSignal call on the service object: the interface name, the signal name and its
// signature, then an array of variants. The id always goes in as an unsigned. `second` goes in as
// text, or, when secondIsText is false, as an unsigned parsed from it.
Status callMock(const std::string& address, const char* signal, const char* signature, std::uint32_t id,
                const std::string& second, bool secondIsText) {
  ASSIGN_OR_RETURN(Bus bus, connect(address));
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus.get(), &raw, kName, kObject, "org.freedesktop.DBus.Mock", "EmitSignal");
  Message call(raw);
  if (r >= 0) r = sd_bus_message_append(raw, "sss", kName, signal, signature);
  if (r >= 0) r = sd_bus_message_open_container(raw, 'a', "v");
  if (r >= 0) r = sd_bus_message_append(raw, "v", "u", id);
  if (r >= 0) {
    r = secondIsText ? sd_bus_message_append(raw, "v", "s", second.c_str())
                     : sd_bus_message_append(raw, "v", "u", static_cast<std::uint32_t>(std::stoul(second)));
  }
  if (r >= 0) r = sd_bus_message_close_container(raw);
  if (r < 0) return fail(busFailure("build EmitSignal", r));
  sd_bus_error e = SD_BUS_ERROR_NULL;
  // A timeout of 0 uses sd-bus's default timeout.
  r = sd_bus_call(bus.get(), raw, 0, &e, nullptr);
  // The Status is taken before freeing the error, because busFailure reads its message.
  Status s = r < 0 ? Status(fail(busFailure("EmitSignal", r, &e))) : Status();
  sd_bus_error_free(&e);
  return s;
}

}  // namespace

NotificationService::NotificationService(bool withService) {
  // The socket path sits in the temporary directory. The address is set first, so busAddress() and
  // envEntry() have it even if the startup fails.
  address_ = "unix:path=" + (dir_.path() / "bus").string();
  try {
    // --print-address=1 prints the address on stdout. Seeing "unix:" there means the daemon is
    // listening.
    bus_ = Subprocess({"dbus-daemon", "--session", "--nofork", "--print-address=1", "--address=" + address_},
                      {.searchPath = true});
    if (!bus_.waitForOutput("unix:")) throw std::runtime_error("dbus-daemon did not start");
    if (withService) {
      // This connection serves only the wait for the name and closes at the end of the block.
      Result<Bus> bus = connect(address_);
      if (!bus) throw std::runtime_error(bus.error().message());
      // The distribution's interpreter: python3-dbusmock is installed for it.
      service_ = Subprocess({"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"},
                            {.env = {envEntry()}, .logFile = (dir_.path() / "service.log").string()});
      if (Status s = waitForName(bus->get(), std::chrono::seconds(30)); !s) throw std::runtime_error(s.error().message());
    }
    ok_ = true;
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

// The service is stopped before the bus it is connected to.
NotificationService::~NotificationService() {
  service_.stop();
  bus_.stop();
}

// GetCalls returns one (timestamp, method, arguments) record per call, in order. Only Notify
// records become notifications, and the rest are skipped.
Result<std::vector<ReceivedNotification>> NotificationService::received() const {
  ASSIGN_OR_RETURN(Bus bus, connect(address_));
  sd_bus_error e = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus.get(), kName, kObject, "org.freedesktop.DBus.Mock", "GetCalls", &e, &reply, "");
  Message answer(reply);
  if (r < 0) {
    Error err = busFailure("GetCalls", r, &e);
    sd_bus_error_free(&e);
    return fail(err);
  }
  std::vector<ReceivedNotification> out;
  if ((r = sd_bus_message_enter_container(reply, 'a', "(tsav)")) < 0) return fail(busFailure("read calls", r));
  while ((r = sd_bus_message_enter_container(reply, 'r', "tsav")) > 0) {
    std::uint64_t when = 0;
    const char* method = nullptr;
    if ((r = sd_bus_message_read(reply, "ts", &when, &method)) < 0) return fail(busFailure("read call", r));
    if (std::string_view(method) == "Notify") {
      ASSIGN_OR_RETURN(ReceivedNotification n, readNotify(reply));
      // The id is the call's position among the Notify calls only: the third Notify gets 3, even
      // if other calls were recorded in between.
      n.id = static_cast<std::uint32_t>(out.size() + 1);  // the service numbers them from 1
      out.push_back(std::move(n));
    } else if ((r = sd_bus_message_skip(reply, "av")) < 0) {
      return fail(busFailure("skip call", r));
    }
    sd_bus_message_exit_container(reply);
  }
  // A negative r here comes from entering a record, not from a clean end of the array.
  if (r < 0) return fail(busFailure("read calls", r));
  return out;
}

Status NotificationService::press(std::uint32_t id, const std::string& key) const {
  // ActionInvoked carries the notification id and the action key.
  return callMock(address_, "ActionInvoked", "us", id, key, true);
}

Status NotificationService::dismiss(std::uint32_t id) const {
  // NotificationClosed carries the id and the reason "2", parsed and sent as an unsigned.
  return callMock(address_, "NotificationClosed", "uu", id, "2", false);
}

}  // namespace rix::testing
