// Worker scripts run by the worker host against a temporary directory. A
// script finds the directory's path in `dir`, leaves its answer in `out`,
// and may call `attempt(f)`: f's result, or "threw: " and the message of
// what it threw, with the directory's path written "~".
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/matchers.h"
#include "support/temp_dir.h"
#include "worker/worker.h"

namespace rix::sync::worker::module {

class WorkerScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<Worker> w = Worker::New();
    ASSERT_THAT(w, rix::testing::Succeeded());
    worker_.emplace(std::move(*w));
  }

  // The JSON form of `out` after the module `body` ran with `dir` and the
  // given texts as globals; "error: " and the message when it failed.
  std::string run(std::string_view body,
                  std::initializer_list<std::pair<std::string_view, std::string>> globals = {}) {
    engine::Context& ctx = worker_->context();
    EXPECT_THAT(ctx.setGlobal("dir", *ctx.newString(dir_.path().string())), rix::testing::Succeeded());
    for (const auto& [name, value] : globals) {
      EXPECT_THAT(ctx.setGlobal(name, *ctx.newString(value)), rix::testing::Succeeded());
    }
    EXPECT_THAT(ctx.evalScript("globalThis.attempt = (f) => { try { return f(); } "
                               "catch (e) { return 'threw: ' + e.message.replaceAll(dir, '~'); } };",
                               "attempt.js"),
                rix::testing::Succeeded());
    Result<engine::Value> done = ctx.evalModule(body, "test.js");
    if (!done) return "error: " + done.error().message();
    Result<engine::Value> out = ctx.getGlobal("out");
    if (!out) return "error: " + out.error().message();
    return ctx.toJson(out->get()).value_or("unserialisable");
  }

  rix::testing::TempDir dir_;
  std::optional<Worker> worker_;
};

}  // namespace rix::sync::worker::module
