#include "gtk/pressedTooltips.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorin {
namespace {

// Set on the view while its tooltips are held back.
constexpr const char* quiet_key = "quorin-tooltip-quiet";

bool quiet(GtkWidget* view) { return g_object_get_data(G_OBJECT(view), quiet_key) != nullptr; }

void set_quiet(GtkWidget* view, bool on) {
    g_object_set_data(G_OBJECT(view), quiet_key, on ? GINT_TO_POINTER(1) : nullptr);
}

gboolean pressed(GtkWidget* view, GdkEventButton*, gpointer) {
    // The engine turns `has-tooltip` on while the pointer is over an element
    // with a title, and off elsewhere.
    if (gtk_widget_get_has_tooltip(view)) set_quiet(view, true);
    return FALSE;
}

// The engine's answer comes from the view's class handler: a handler
// connected before it can end the query there, so that nothing is shown.
gboolean query(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer) {
    if (!quiet(view)) return FALSE;
    g_signal_stop_emission_by_name(view, "query-tooltip");
    return FALSE;
}

// The element's tooltip went (the pointer moved onto something without one)
// or came (onto something with one, after a press where there was none).
void tooltip_changed(GObject* view, GParamSpec*, gpointer) { set_quiet(GTK_WIDGET(view), false); }

gboolean left(GtkWidget* view, GdkEventCrossing*, gpointer) {
    set_quiet(view, false);
    return FALSE;
}

}  // namespace

void quiet_tooltips_after_press(WebKitWebView* view) {
    GtkWidget* widget = GTK_WIDGET(view);
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(pressed), nullptr);
    g_signal_connect(widget, "query-tooltip", G_CALLBACK(query), nullptr);
    g_signal_connect(widget, "notify::has-tooltip", G_CALLBACK(tooltip_changed), nullptr);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(left), nullptr);
}

}  // namespace quorin
