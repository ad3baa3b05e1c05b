#include "shell/gtk/script_dialog.hpp"

namespace pelmor::shell::gtk {
namespace {

struct DialogOwner {
  GtkWindow* window;
  std::string title;
  std::shared_ptr<ModalSlot> modal;
};

// One open question: the page waits until the WebKit dialog is closed.
struct Question {
  WebKitScriptDialog* dialog;
  GtkWidget* entry;  // the prompt's answer field, else null
  std::shared_ptr<ModalSlot> modal;
};

constexpr const char* kLeavePage = "Leave this page? Changes you made may not be saved.";

void answer(GtkDialog* box, int response, gpointer q) {
  auto* question = static_cast<Question*>(q);
  bool accepted = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(question->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(question->dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Left unset, the page's prompt() returns null: the answer of a cancelled prompt.
      if (accepted)
        webkit_script_dialog_prompt_set_text(question->dialog,
                                             gtk_entry_get_text(GTK_ENTRY(question->entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  gtk_widget_destroy(GTK_WIDGET(box));
}

// Also reached when the window goes away with the question open: the page is let go either way.
void release(GtkWidget*, gpointer q) {
  auto* question = static_cast<Question*>(q);
  webkit_script_dialog_close(question->dialog);
  webkit_script_dialog_unref(question->dialog);
  question->modal->give_back();
  delete question;
}

gboolean ask(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer o) {
  auto* owner = static_cast<DialogOwner*>(o);
  // Left unanswered and unreferenced, the dialog closes as the handler returns.
  if (!owner->modal->take()) return TRUE;
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  const char* message = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM
                            ? kLeavePage
                            : webkit_script_dialog_get_message(dialog);
  GtkWidget* box = gtk_message_dialog_new(
      owner->window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s", message ? message : "");
  gtk_window_set_title(GTK_WINDOW(box), owner->title.c_str());
  auto* question = new Question{webkit_script_dialog_ref(dialog), nullptr, owner->modal};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    question->entry = gtk_entry_new();
    const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(question->entry), initial ? initial : "");
    gtk_entry_set_activates_default(GTK_ENTRY(question->entry), TRUE);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
    gtk_container_add(GTK_CONTAINER(area), question->entry);
    gtk_widget_show(question->entry);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  g_signal_connect(box, "response", G_CALLBACK(answer), question);
  g_signal_connect(box, "destroy", G_CALLBACK(release), question);
  // A question of a page whose web process ended has no one to answer to, and would keep the
  // window's slot from the page loaded in its place.
  g_signal_connect_object(view, "web-process-terminated", G_CALLBACK(gtk_widget_destroy), box,
                          G_CONNECT_SWAPPED);
  gtk_widget_show(box);
  return TRUE;
}

}  // namespace

void own_script_dialogs(WebKitWebView* view, GtkWindow* window, const std::string& title,
                        std::shared_ptr<ModalSlot> modal) {
  g_signal_connect_data(
      view, "script-dialog", G_CALLBACK(ask), new DialogOwner{window, title, std::move(modal)},
      [](gpointer o, GClosure*) { delete static_cast<DialogOwner*>(o); }, GConnectFlags(0));
}

}  // namespace pelmor::shell::gtk
