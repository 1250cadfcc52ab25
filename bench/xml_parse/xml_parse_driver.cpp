// xml_parse_driver FILE [REPEAT]: a worker parses the document with the
// xml module and counts the root's children, as a feed worker would. With
// REPEAT, the parse runs that many times and the median of its own time is
// printed in milliseconds (start-up and reading the file left out).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "worker/worker.h"

using rix::sync::worker::Worker;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: xml_parse_driver FILE [REPEAT]\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int repeat = argc > 2 ? std::atoi(argv[2]) : 0;

  auto worker = Worker::New();
  if (!worker) {
    fmt::print(stderr, "{}\n", worker.error().message());
    return 1;
  }
  auto& ctx = worker->context();
  auto input = ctx.newString(text);
  if (!input || !ctx.setGlobal("input", std::move(*input))) return 1;
  const char* script = "import { parse } from 'xml';\nglobalThis.count = parse(input).children.length;";

  std::vector<double> times;
  for (int i = 0; i < std::max(repeat, 1); ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto done = ctx.evalModule(script, "bench.js");
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!done) {
      fmt::print(stderr, "{}\n", done.error().message());
      return 1;
    }
  }
  if (repeat > 0) {
    std::sort(times.begin(), times.end());
    fmt::print("{:.2f}\n", times[times.size() / 2]);
  }
  return 0;
}
