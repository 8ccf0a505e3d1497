#include "platform/linux/view_headroom.hpp"

#include <algorithm>

namespace zarvi::platform::linux_shell {
namespace {

struct ViewHeadroom {
    GtkBin parent;
    int height;
};

struct ViewHeadroomClass {
    GtkBinClass parent_class;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
G_DEFINE_TYPE(ViewHeadroom, view_headroom, GTK_TYPE_BIN)
#pragma GCC diagnostic pop

ViewHeadroom* as_headroom(GtkWidget* widget) {
    return G_TYPE_CHECK_INSTANCE_CAST(widget, view_headroom_get_type(), ViewHeadroom);
}

// The container asks for the least its child needs, as its natural size too: a web view's
// natural size is its page's laid-out size, which would hold a window that is not resizable
// by the user at the size it has (a window asked to shrink kept its height). The window's own
// size request sets its size; only the child's allocation reaches further down.
void view_headroom_preferred_width(GtkWidget* widget, gint* minimum, gint* natural) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    gint least = 0;
    if (child != nullptr && gtk_widget_get_visible(child)) gtk_widget_get_preferred_width(child, &least, nullptr);
    *minimum = *natural = least;
}

void view_headroom_preferred_height(GtkWidget* widget, gint* minimum, gint* natural) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    gint least = 0;
    if (child != nullptr && gtk_widget_get_visible(child)) gtk_widget_get_preferred_height(child, &least, nullptr);
    *minimum = *natural = least;
}

void view_headroom_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
    gtk_widget_set_allocation(widget, allocation);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (child != nullptr && gtk_widget_get_visible(child)) {
        GtkAllocation given = *allocation;
        given.height = std::max(given.height, as_headroom(widget)->height);
        gtk_widget_size_allocate(child, &given);
    }
    gtk_widget_set_clip(widget, allocation);
}

void view_headroom_class_init(ViewHeadroomClass* type) {
    GTK_WIDGET_CLASS(type)->size_allocate = view_headroom_size_allocate;
    GTK_WIDGET_CLASS(type)->get_preferred_width = view_headroom_preferred_width;
    GTK_WIDGET_CLASS(type)->get_preferred_height = view_headroom_preferred_height;
}

void view_headroom_init(ViewHeadroom* self) {
    self->height = 0;
    gtk_widget_set_has_window(GTK_WIDGET(self), FALSE);
}

}  // namespace

GtkWidget* view_headroom_new() { return GTK_WIDGET(g_object_new(view_headroom_get_type(), nullptr)); }

void view_headroom_set_height(GtkWidget* headroom, int height) {
    ViewHeadroom* self = as_headroom(headroom);
    height = std::max(0, height);
    if (self->height == height) return;
    self->height = height;
    gtk_widget_queue_allocate(headroom);
}

int view_headroom_height(GtkWidget* headroom) { return as_headroom(headroom)->height; }

}  // namespace zarvi::platform::linux_shell
