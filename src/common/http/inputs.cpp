#include "common/http/inputs.h"

#include <mutex>
#include <utility>

namespace rix::common::http {

namespace {

// The settings record is not wired in yet: until it is, the defaults are
// empty (no proxy; the cache beside the executable).
HttpSettings defaultHttpSettings() { return {}; }

// The registry store is not wired in yet: until it is, the user has no
// Windows proxy values.
InternetSettings defaultInternetSettings() { return {}; }

std::mutex readersMu;
std::function<HttpSettings()> settingsReader;
std::function<InternetSettings()> internetReader;

}  // namespace

HttpSettings readHttpSettings() {
  std::function<HttpSettings()> reader;
  {
    std::lock_guard lock(readersMu);
    reader = settingsReader;
  }
  return reader ? reader() : defaultHttpSettings();
}

InternetSettings readInternetSettings() {
  std::function<InternetSettings()> reader;
  {
    std::lock_guard lock(readersMu);
    reader = internetReader;
  }
  return reader ? reader() : defaultInternetSettings();
}

void setHttpSettingsReader(std::function<HttpSettings()> reader) {
  std::lock_guard lock(readersMu);
  settingsReader = std::move(reader);
}

void setInternetSettingsReader(std::function<InternetSettings()> reader) {
  std::lock_guard lock(readersMu);
  internetReader = std::move(reader);
}

}  // namespace rix::common::http
