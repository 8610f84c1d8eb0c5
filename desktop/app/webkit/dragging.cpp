// Moving a window with the pointer while its first button is held: a page's drag region asks
// for it on the button's press.

#include "webkit.hpp"

namespace desktop_app::detail::webkit {

void WebKitWindow::start_dragging() {
    if (!window_ || !gtk_widget_get_realized(window_)) return;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    GdkModifierType mask{};
    gdk_device_get_state(pointer, gtk_widget_get_window(window_), nullptr, &mask);
    if (!(mask & GDK_BUTTON1_MASK)) return;  // the button went up before the request came
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace desktop_app::detail::webkit
