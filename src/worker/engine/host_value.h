// Host values handed to scripts: the worker configuration and what host
// functions return. Each kind becomes one engine value:
//   null -> null, text -> string, boolean -> boolean,
//   integer and floating-point number -> number, time point -> Date,
//   bytes -> ArrayBuffer, list -> array, a list that was never created -> null,
//   map with text keys -> object, record -> object with its fields in order.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace rix::sync::worker::engine {

class HostValue;
using HostList = std::vector<HostValue>;
using HostMap = std::map<std::string, HostValue, std::less<>>;
using Bytes = std::vector<std::uint8_t>;
using TimePoint = std::chrono::system_clock::time_point;

// A list that was never created, as opposed to an empty one.
struct NilList {
  bool operator==(const NilList&) const = default;
};

// A record: named fields in declaration order (the order the script sees).
struct HostRecord {
  std::vector<std::pair<std::string, HostValue>> fields;

  HostRecord& add(std::string name, HostValue value);
  bool operator==(const HostRecord&) const;
};

class HostValue {
 public:
  enum class Kind { Null, Text, Bool, Integer, Number, Time, Bytes, List, NilList, Map, Record };

  HostValue() = default;
  HostValue(std::nullptr_t) {}
  HostValue(std::string text) : data_(std::move(text)) {}
  HostValue(std::string_view text) : data_(std::string(text)) {}
  HostValue(const char* text) : data_(std::string(text)) {}
  HostValue(bool b) : data_(b) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  HostValue(T n) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (n > static_cast<T>(INT64_MAX)) {
        data_ = static_cast<double>(n);
        return;
      }
    }
    data_ = static_cast<std::int64_t>(n);
  }
  HostValue(double n) : data_(n) {}
  HostValue(float n) : data_(static_cast<double>(n)) {}
  template <typename Duration>
  HostValue(std::chrono::time_point<std::chrono::system_clock, Duration> t)
      : data_(std::chrono::time_point_cast<TimePoint::duration>(t)) {}
  HostValue(Bytes bytes) : data_(std::move(bytes)) {}
  HostValue(HostList list) : data_(std::move(list)) {}
  HostValue(NilList nil) : data_(nil) {}
  HostValue(HostMap map) : data_(std::move(map)) {}
  HostValue(HostRecord record) : data_(std::move(record)) {}

  // Lists and maps of anything convertible, e.g. std::vector<std::string>.
  template <typename T>
    requires std::constructible_from<HostValue, const T&>
  HostValue(const std::vector<T>& items) : data_(HostList(items.begin(), items.end())) {}
  // An absent list is one that was never created.
  template <typename T>
    requires std::constructible_from<HostValue, const T&>
  HostValue(const std::optional<std::vector<T>>& items) {
    if (items) data_ = HostList(items->begin(), items->end());
    else data_ = NilList{};
  }
  template <typename T>
    requires std::constructible_from<HostValue, const T&>
  HostValue(const std::map<std::string, T>& entries) : data_(HostMap(entries.begin(), entries.end())) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  // The payload of the given kind, or nullptr:
  //   as<std::string>(), as<bool>(), as<std::int64_t>(), as<double>(),
  //   as<TimePoint>(), as<Bytes>(), as<HostList>(), as<HostMap>(), as<HostRecord>().
  template <typename T>
  const T* as() const { return std::get_if<T>(&data_); }
  template <typename T>
  T* as() { return std::get_if<T>(&data_); }

  bool operator==(const HostValue&) const = default;

 private:
  // The order of the alternatives is the order of Kind.
  std::variant<std::monostate, std::string, bool, std::int64_t, double, TimePoint, Bytes, HostList, NilList,
               HostMap, HostRecord>
      data_;
};

}  // namespace rix::sync::worker::engine
