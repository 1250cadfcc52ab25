// Dialogs that write down each box they are asked for and answer from a
// queue the test fills: a text, or "cancel" / "fail" for those outcomes.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/dialogs.h"

namespace rix::testing {

class RecordingDialogs final : public platform::Dialogs {
 public:
  // Each box is described in the order it was asked for, including boxes that were then answered
  // with cancel or fail.
  std::vector<std::string> shown;
  // One answer is used per box, taken from the front of the queue. When the queue is empty, every
  // box gets an empty text.
  std::deque<std::string> answers;

  Status Message(platform::MessageIcon icon, std::string_view title, std::string_view text) override {
    // These names are indexed by the icon's integer value, so their order must follow the
    // MessageIcon enumerators.
    const char* names[] = {"info", "warning", "error"};
    return status(fmt::format("message {} [{}] {}", names[static_cast<int>(icon)], title, text));
  }
  // Message and Question use up an answer like the other boxes, but only report cancel or failure;
  // any text answer is dropped.
  Status Question(std::string_view text) override { return status(fmt::format("question {}", text)); }
  Result<std::string> Entry(std::string_view text, std::string_view preset) override {
    return answer(fmt::format("entry {} [{}]", text, preset));
  }
  Result<std::string> Password(std::string_view title) override { return answer(fmt::format("password {}", title)); }
  Result<std::string> OpenFile(const platform::FileDialog& d) override { return answer("open " + describe(d)); }
  // An answered box always yields a list holding exactly one path, so an empty answer gives a list
  // holding one empty string.
  Result<std::vector<std::string>> OpenFiles(const platform::FileDialog& d) override {
    ASSIGN_OR_RETURN(std::string one, answer("open-many " + describe(d)));
    return std::vector<std::string>{one};
  }
  Result<std::string> OpenFolder(const platform::FileDialog& d) override { return answer("folder " + describe(d)); }
  Result<std::string> SaveFile(const platform::FileDialog& d) override { return answer("save " + describe(d)); }
  Result<std::string> Choose(std::string_view title, std::string_view text,
                             std::span<const std::string> items) override {
    return answer(fmt::format("list [{}] {}: {}", title, text, fmt::join(items, "|")));
  }

 private:
  // For example, an initial path of C:\x with a filter named Scripts over *.js and *.mjs is
  // described as "C:\x Scripts=*.js,*.mjs".
  static std::string describe(const platform::FileDialog& d) {
    std::string text = d.initialPath.string();
    for (const auto& f : d.filters) text += fmt::format(" {}={}", f.name, fmt::join(f.patterns, ","));
    return text;
  }
  Result<std::string> answer(std::string box) {
    // The box is recorded before its answer is looked at, so shown also lists boxes that end in
    // cancel or failure.
    shown.push_back(std::move(box));
    std::string next = answers.empty() ? "" : answers.front();
    if (!answers.empty()) answers.pop_front();
    // Only the exact words cancel and fail are special. Any other text, the empty one included, is
    // returned as the chosen value.
    if (next == "cancel") return std::unexpected(platform::DialogCanceled());
    if (next == "fail") return common::errors::fail("no desktop");
    return next;
  }
  Status status(std::string box) {
    ASSIGN_OR_RETURN(std::string ignored, answer(std::move(box)));
    return {};
  }
};

}  // namespace rix::testing
