/*
 * Exposes the system clipboard to the page as the "clipboard" facility, which accepts only
 * write_text. It reads the required text argument, hands it to the ClipboardWriter given at
 * construction and answers null on success.
 */
#include "shell/plugins/facilities.hpp"
#include "shell/plugins/facility.hpp"

namespace pelmor::shell::plugins {

using foundation::read_text;

namespace {

class Clipboard : public Plugin {
 public:
  explicit Clipboard(ClipboardWriter writer) : writer_(std::move(writer)) {}
  std::string_view name() const override { return "clipboard"; }
  void invoke(const AppHandle&, Invocation call) override {
    answer(call, [&]() -> Reply {
      // Reading, images, HTML and clearing are refused by the grants before they get here.
      if (call.command != "write_text") return fail(not_supported(name(), call.command));
      PELMOR_TRY(text, required_arg(call, "text", &read_text));
      // An empty writer means no backend, so the call fails instead of invoking an empty
      // std::function.
      if (!writer_) return fail("no clipboard is available");
      PELMOR_CHECK(writer_(*text));
      return reply_null();
    });
  }

 private:
  ClipboardWriter writer_;
};

}  // namespace

std::unique_ptr<Plugin> make_clipboard(ClipboardWriter writer) {
  return std::make_unique<Clipboard>(std::move(writer));
}

}  // namespace pelmor::shell::plugins
