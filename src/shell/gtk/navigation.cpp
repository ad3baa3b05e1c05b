// Where a view may go: its own origin and blank frames of it, never a new window; a main frame
// that still leaves the origin is brought back, and one that would show anything but the page
// stays where it was.
#include "shell/gtk/gtk_shell.hpp"
#include "shell/page_work.hpp"

namespace pelmor::shell::gtk {

gboolean decide_navigation(WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    // The main frame shows the program's page and nothing else of the origin: a script, a style
    // sheet or a missing file opened as a document would leave the window with no way back. The
    // navigation is dropped and the page that started it stays.
    const char* mime =
        webkit_uri_response_get_mime_type(webkit_response_policy_decision_get_response(response));
    if (mime && std::string_view(mime) == "text/html") return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  // The view stays on its own origin; frames may still be blank documents of that origin.
  if (origin_of(target) == kAppOrigin || target == "about:blank" || target == "about:srcdoc") {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void return_to_origin(WebKitWebView* view, WebKitLoadEvent event, gpointer label) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (origin_of(uri ? uri : "") == kAppOrigin) return;
  // The page that comes back is told why it was loaded again.
  note_replacement_reason(*static_cast<const std::string*>(label), "left the program");
  // The navigation decision does not say which frame navigates, so a blank document that frames
  // may hold can still replace the page itself; it has no bridge. The page the view came from is
  // loaded again, or the program's start page.
  WebKitBackForwardListItem* back =
      webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view));
  const char* previous = back ? webkit_back_forward_list_item_get_uri(back) : nullptr;
  if (previous && origin_of(previous) == kAppOrigin) {
    webkit_web_view_go_to_back_forward_list_item(view, back);
  } else {
    webkit_web_view_load_uri(view, (std::string(kAppOrigin) + "/").c_str());
  }
}

}  // namespace pelmor::shell::gtk
