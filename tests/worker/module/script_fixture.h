// A fresh worker per test, and a way to ask it one thing: `eval` runs an
// ES module body that leaves its answer in `out`, shown as JSON, an Error
// value as "Error: <message>", and a thrown error as "thrown: <message>".
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/matchers.h"
#include "worker/worker.h"

namespace rix::sync::worker {

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<Worker> w = Worker::New();
    ASSERT_THAT(w, rix::testing::Succeeded());
    worker_.emplace(std::move(*w));
  }

  std::string eval(std::string_view body) {
    engine::Context& ctx = worker_->context();
    std::string module(body);
    module +=
        "\nglobalThis.__shown = globalThis.out instanceof Error ? 'Error: ' + globalThis.out.message"
        " : JSON.stringify(globalThis.out);";
    Result<engine::Value> done = ctx.evalModule(module, "test.js");
    if (!done) return "thrown: " + done.error().message();
    Result<engine::Value> shown = ctx.getGlobal("__shown");
    if (!shown) return "unreadable: " + shown.error().message();
    return ctx.toString(shown->get()).value_or("?");
  }

  std::optional<Worker> worker_;
};

}  // namespace rix::sync::worker
