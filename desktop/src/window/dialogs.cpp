/*
 * Shows modal message boxes without blocking the caller: the functions return once the dialog is
 * on screen, and the user's choice arrives later through its response signal.
 */
#include "window/plugins.h"

namespace zelto::window {

namespace {

GtkWidget* message_box(GtkWindow* parent, GtkButtonsType buttons, const std::string& message) {
  // The message goes in as an argument to "%s", so a percent sign in it is shown as it stands.
  return gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, buttons, "%s",
                                message.c_str());
}

// Takes over the heap copy made by ask_confirm and frees it on return. Cancel and closing the
// dialog both answer false.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (answer && *answer) (*answer)(response == GTK_RESPONSE_OK);
}

}  // namespace

void show_message(GtkWindow* parent, const std::string& message) {
  GtkWidget* dialog = message_box(parent, GTK_BUTTONS_OK, message);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   nullptr);
  gtk_widget_show(dialog);
}

void ask_confirm(GtkWindow* parent, const std::string& message, std::function<void(bool)> answer) {
  GtkWidget* dialog = message_box(parent, GTK_BUTTONS_OK_CANCEL, message);
  g_signal_connect(dialog, "response", G_CALLBACK(&on_response),
                   new std::function<void(bool)>(std::move(answer)));
  gtk_widget_show(dialog);
}

}  // namespace zelto::window
