// A view whose web process ends (a crash, a kill, the memory limit) stays empty: WebKit starts no
// new one by itself. The view loads its page again into a new web process; one that keeps ending
// ends the program instead of loading for ever. A web process that stops answering is ended here
// and replaced the same way.
#include <chrono>
#include <deque>
#include <iostream>
#include <optional>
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

// WebKit finds a web process unresponsive only when input or a load goes unanswered, so a page
// in an endless loop that nobody touches is never reported. The page's main thread is asked
// here instead, in a script world of the program's own, which the page cannot see: one that
// leaves a question open this long is taken as hung, not as busy for a moment.
constexpr guint kAskEveryMs = 2000;
constexpr auto kUnresponsive = std::chrono::seconds(10);
constexpr const char* kAskWorld = "pelmor-responsiveness";

std::string_view reason_text(WebKitWebProcessTerminationReason reason, bool stopped_answering) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      if (stopped_answering) return "stopped answering";
      break;
  }
  return "was ended";
}

}  // namespace

void GtkShell::watch_web_process(const ViewData& data) {
  struct Watch {
    explicit Watch(ViewData d) : data(std::move(d)) {}
    ViewData data;
    std::deque<Clock::time_point> ends;
    guint ask_timer = 0;
    // When the question still open was asked; none while the page answered the last one.
    std::optional<Clock::time_point> asked;
    // Answers to questions asked of an earlier web process, or of a view now gone, are dropped.
    GCancellable* questions = g_cancellable_new();
    // This program ended the web process because it stopped answering.
    bool ended_hung = false;

    void forget_questions() {
      g_cancellable_cancel(questions);
      g_object_unref(questions);
      questions = g_cancellable_new();
      asked.reset();
    }
    ~Watch() {
      if (ask_timer) g_source_remove(ask_timer);
      g_cancellable_cancel(questions);
      g_object_unref(questions);
    }
  };
  struct Question {
    Watch* watch;
    GCancellable* questions;
  };

  auto on_ended = +[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer w) {
    auto* watch = static_cast<Watch*>(w);
    const ViewData& data = watch->data;
    std::string_view why = reason_text(reason, watch->ended_hung);
    watch->ended_hung = false;
    watch->forget_questions();
    // The calls the old page made get no answer now; the new page starts its own.
    PageRef gone{data.label, data.channel->page()};
    data.channel->page_ended();

    auto now = Clock::now();
    watch->ends.push_back(now);
    while (now - watch->ends.front() > kEndsSpan) watch->ends.pop_front();
    std::string window = "the window \"" + data.label + "\"";
    if (int(watch->ends.size()) >= kEndsAllowed) {
      std::cerr << "error while running the application: the web process of " << window << " ended "
                << watch->ends.size() << " times within a minute (the last time it " << why << ")"
                << std::endl;
      end_process(101);
    }
    log_line("[shell] The web process of " + window + " " + std::string(why) +
             "; loading its page again");
    data.shell->end_page(gone, std::string(why));
    data.shell->expect_greeting(data);
    // Same address, same window: the page finds its data where it left it, in the program and in
    // the view's storage. A view that had loaded nothing yet starts from the program's page.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && *uri)
      webkit_web_view_reload(view);
    else
      webkit_web_view_load_uri(view, (std::string(kAppOrigin) + "/").c_str());
  };

  auto ask = +[](gpointer w) -> gboolean {
    auto* watch = static_cast<Watch*>(w);
    const ViewData& data = watch->data;
    // A web process still starting has the greeting's own wait.
    if (!data.channel->greeted) return G_SOURCE_CONTINUE;
    auto now = Clock::now();
    // A page waiting on a dialog of its window waits for the user, not in a loop.
    auto window = std::static_pointer_cast<GtkWindowHandle>(data.shell->get_window(data.label));
    if (window && window->modal().held()) {
      if (watch->asked) watch->asked = now;
      return G_SOURCE_CONTINUE;
    }
    if (!watch->asked) {
      watch->asked = now;
      auto answered = +[](GObject* view, GAsyncResult* result, gpointer q) {
        auto* question = static_cast<Question*>(q);
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
          g_object_unref(value);
        // Any answer, an error among them, comes from a main thread that runs.
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) &&
            !g_cancellable_is_cancelled(question->questions))
          question->watch->asked.reset();
        if (error) g_error_free(error);
        g_object_unref(question->questions);
        delete question;
      };
      webkit_web_view_evaluate_javascript(
          data.view, "0", -1, kAskWorld, nullptr, watch->questions, answered,
          new Question{watch, G_CANCELLABLE(g_object_ref(watch->questions))});
    } else if (now - *watch->asked >= kUnresponsive) {
      watch->ended_hung = true;
      watch->forget_questions();
      webkit_web_view_terminate_web_process(data.view);
    }
    return G_SOURCE_CONTINUE;
  };

  auto* watch = new Watch(data);
  watch->ask_timer = g_timeout_add(kAskEveryMs, ask, watch);
  g_signal_connect_data(
      data.view, "web-process-terminated", G_CALLBACK(on_ended), watch,
      [](gpointer w, GClosure*) { delete static_cast<Watch*>(w); }, GConnectFlags(0));
}

}  // namespace pelmor::shell::gtk
