#include "lib/window_commands.hpp"

#include "foundation/json_value.hpp"
#include "lib/placement.hpp"
#include "shell/page_work.hpp"

namespace pelmor {

namespace {

// A page asks as it starts; the hooks ending the old page's work take milliseconds, and a page
// that waits longer is told without what they found.
constexpr std::chrono::seconds kNoticeWait{5};

}  // namespace

std::string page_notice_json(const std::optional<shell::PageNotice>& notice) {
  if (!notice) return "null";
  foundation::Json out = foundation::Json::object();
  out["reason"] = notice->reason ? foundation::Json(*notice->reason) : foundation::Json(nullptr);
  out["lost"] = notice->lost;
  return out.dump();
}

Status focus_main_window(const shell::AppHandle& app) {
  auto window = app.get_window("main");
  if (!window) return {};
  // Focus first, then unminimize; the window is not shown.
  PELMOR_CHECK(window->set_focus());
  return window->unminimize();
}

Status create_record_button_window(const shell::AppHandle& app) {
  auto window = app.get_window("record-button");
  if (!window) return {};
  return place_and_show_record_button(*window);
}

void register_window_commands(shell::CommandTable& table) {
  auto as_reply = [](Status done) -> shell::Reply {
    PELMOR_CHECK(done);
    return shell::reply_null();
  };
  table.add("focus_main_window", [as_reply](const shell::AppHandle& app, const shell::Invocation&) {
    return as_reply(focus_main_window(app));
  });
  table.add("take_page_notice", [](const shell::AppHandle&, const shell::Invocation& call) {
    return shell::Reply(page_notice_json(shell::take_page_notice(call.window_label, kNoticeWait)));
  });
  table.add("create_record_button_window",
            [as_reply](const shell::AppHandle& app, const shell::Invocation&) {
              return as_reply(create_record_button_window(app));
            });
}

}  // namespace pelmor
