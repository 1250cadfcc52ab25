// A fresh engine runtime and context for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/matchers.h"
#include "worker/engine/engine.h"

namespace rix::sync::worker::engine {

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rt = Runtime::create();
    ASSERT_THAT(rt, rix::testing::Succeeded());
    runtime_ = std::move(*rt);
    auto ctx = Context::create(*runtime_);
    ASSERT_THAT(ctx, rix::testing::Succeeded());
    ctx_ = std::move(*ctx);
  }

  std::unique_ptr<Runtime> runtime_;  // outlives the context
  std::unique_ptr<Context> ctx_;
};

}  // namespace rix::sync::worker::engine
