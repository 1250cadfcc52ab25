/*
 * Runs fixture_server.py as a child and talks to it through files in its temporary directory.
 * routes.json tells the script what to serve, it writes its port to the "port" file, it logs each
 * request as a JSON line in requests.log, and a "released..." file is the marker that release()
 * writes for a path. The constructor waits for the port file and then for the port itself.
 */
#include "support/servers/fixture_server.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/pki.h"

namespace rix::testing {

namespace {
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

FixtureServer::FixtureServer(Options options) : options_(options) {
  // The "/" route is written before the script starts, so routes.json exists when the script is
  // given its path.
  route("/", {{"body", "root"}});
  std::string portFile = (dir_.path() / "port").string();
  // The distribution's interpreter: its packages (python3-h2) are installed
  // by scripts/install-deps.
  std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::vector<std::string> argv = {python,
                                   std::string(SYNC_SOURCE_DIR) + "/tests/support/servers/fixture_server.py",
                                   "--routes", (dir_.path() / "routes.json").string(),
                                   "--log", (dir_.path() / "requests.log").string(),
                                   "--port-file", portFile};
  if (options.tls) {
    scheme_ = "https";
    // The certificate "server" is served with its chain, server.chain.pem. Any other name, such as
    // "expired", uses expired.pem, and the key is always NAME.key.pem.
    std::string chain = options.certificate == "server" ? "server.chain.pem" : options.certificate + ".pem";
    argv.insert(argv.end(), {"--tls", pkiFile(chain).string(), pkiFile(options.certificate + ".key.pem").string()});
  }
  if (options.h2Reset) argv.push_back("--h2-reset");
  std::string log = (dir_.path() / "output.log").string();
  auto started = Subprocess::start(argv, {.searchPath = true, .logFile = log});
  if (!started) {
    error_ = started.error().message();
    return;
  }
  process_ = std::move(*started);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // The loop polls the port file for up to 15 s and gives up early if the script has exited.
  while (std::chrono::steady_clock::now() < until && port_ == 0) {
    std::string text = readText(portFile);
    if (!text.empty()) port_ = std::stoi(text);
    if (port_ == 0) {
      if (process_.exited()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // A port in the file does not yet mean it accepts connections, so this waits for a connection
  // too.
  if (port_ == 0 || !waitForPort(port_)) {
    error_ = "the fixture server did not start: " + readText(log);
    return;
  }
  ok_ = true;
}

FixtureServer::~FixtureServer() { process_.stop(); }

std::string FixtureServer::url(const std::string& path) const {
  return fmt::format("{}://{}:{}{}", scheme_, options_.tls ? "localhost" : "127.0.0.1", port_, path);
}

void FixtureServer::route(const std::string& path, nlohmann::json route) {
  // The whole route table is rewritten on every call.
  routes_[path] = std::move(route);
  std::string file = (dir_.path() / "routes.json").string();
  // The table is written to a temporary file and renamed, so the script never reads a half-written
  // routes.json.
  std::ofstream(file + ".tmp") << routes_.dump();
  std::filesystem::rename(file + ".tmp", file);
}

void FixtureServer::release(const std::string& path) {
  // Slashes become underscores in the marker name, for example "/slow/a" becomes
  // "released_slow_a".
  std::string marker = path;
  for (char& c : marker) {
    if (c == '/') c = '_';
  }
  std::ofstream((dir_.path() / ("released" + marker)).string()) << "go";
}

std::vector<nlohmann::json> FixtureServer::requests() const {
  std::vector<nlohmann::json> out;
  std::istringstream in(readText((dir_.path() / "requests.log").string()));
  for (std::string line; std::getline(in, line);) {
    // Each non-empty line is one request object.
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

std::string FixtureServer::header(const nlohmann::json& request, const std::string& name) {
  // Headers are [name, value] pairs compared without regard to case. The first match wins, and ""
  // means none matched.
  for (const auto& field : request["headers"]) {
    if (lower(field[0].get<std::string>()) == lower(name)) return field[1].get<std::string>();
  }
  return "";
}

}  // namespace rix::testing
