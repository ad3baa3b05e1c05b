// A view whose web process ends (a crash, a kill, the memory limit) stays empty: WebKit starts no
// new one by itself. The view loads its page again into a new web process; one that keeps ending
// ends the program instead of loading for ever.
#include <chrono>
#include <deque>
#include <iostream>
#include <string>

#include "foundation/log_line.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace pelmor::shell::gtk {

using foundation::log_line;

namespace {

using Clock = std::chrono::steady_clock;

// Three ends within this span are taken as a page that cannot run, not as bad luck.
constexpr int kEndsAllowed = 3;
constexpr auto kEndsSpan = std::chrono::minutes(1);

std::string_view reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return "was ended";
}

}  // namespace

void GtkShell::watch_web_process(const ViewData& data) {
  struct Watch {
    ViewData data;
    std::deque<Clock::time_point> ends;
  };
  auto on_ended = +[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer w) {
    auto* watch = static_cast<Watch*>(w);
    const ViewData& data = watch->data;
    // The calls the old page made get no answer now; the new page starts its own.
    PageRef gone{data.label, data.channel->page()};
    data.channel->page_ended();

    auto now = Clock::now();
    watch->ends.push_back(now);
    while (now - watch->ends.front() > kEndsSpan) watch->ends.pop_front();
    std::string window = "the window \"" + data.label + "\"";
    if (int(watch->ends.size()) >= kEndsAllowed) {
      std::cerr << "error while running the application: the web process of " << window << " ended "
                << watch->ends.size() << " times within a minute (the last time it "
                << reason_text(reason) << ")" << std::endl;
      end_process(101);
    }
    log_line("[shell] The web process of " + window + " " + std::string(reason_text(reason)) +
             "; loading its page again");
    data.shell->end_page(gone, std::string(reason_text(reason)));
    data.shell->expect_greeting(data);
    // Same address, same window: the page finds its data where it left it, in the program and in
    // the view's storage. A view that had loaded nothing yet starts from the program's page.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && *uri)
      webkit_web_view_reload(view);
    else
      webkit_web_view_load_uri(view, (std::string(kAppOrigin) + "/").c_str());
  };
  g_signal_connect_data(
      data.view, "web-process-terminated", G_CALLBACK(on_ended), new Watch{data, {}},
      [](gpointer w, GClosure*) { delete static_cast<Watch*>(w); }, GConnectFlags(0));
}

}  // namespace pelmor::shell::gtk
